#!/usr/bin/env python3
"""Whole-process benchmarks of tvm, measured beside dialog in the same run.

Both programs run in an 80x25 pseudo-terminal (TERM=xterm-256color,
LANG=C.UTF-8); what they write is fed to libvterm (through ctypes), so
changed cells are counted on an emulated screen. Every figure is the median
of several runs and is printed with its target. Run by hand:

    bench/run_process_bench.py [--build build-perf] [--runs 7]

Needs: a built tvm, dialog, valgrind, libvterm.
"""

import argparse
import ctypes
import fcntl
import os
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROWS, COLS = 25, 80
QUIET_MS = 100
ESCDELAY_MS = 25

# ---------------------------------------------------------------- libvterm


class VTermPos(ctypes.Structure):
    _fields_ = [("row", ctypes.c_int), ("col", ctypes.c_int)]


_vt = ctypes.CDLL("libvterm.so.0")
_vt.vterm_new.restype = ctypes.c_void_p
_vt.vterm_new.argtypes = [ctypes.c_int, ctypes.c_int]
_vt.vterm_free.argtypes = [ctypes.c_void_p]
_vt.vterm_set_utf8.argtypes = [ctypes.c_void_p, ctypes.c_int]
_vt.vterm_obtain_screen.restype = ctypes.c_void_p
_vt.vterm_obtain_screen.argtypes = [ctypes.c_void_p]
_vt.vterm_screen_reset.argtypes = [ctypes.c_void_p, ctypes.c_int]
_vt.vterm_screen_enable_altscreen.argtypes = [ctypes.c_void_p, ctypes.c_int]
_vt.vterm_input_write.restype = ctypes.c_size_t
_vt.vterm_input_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
_vt.vterm_screen_get_cell.argtypes = [ctypes.c_void_p, VTermPos, ctypes.c_void_p]
_OUTPUT_CB = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p)
_vt.vterm_output_set_callback.argtypes = [ctypes.c_void_p, _OUTPUT_CB, ctypes.c_void_p]

# A screen cell: characters, width, attribute bits and both colours, 40
# bytes; cells are compared as those bytes (the buffer is cleared first,
# so padding compares equal).
CELL_BYTES = 40


class Emulator:
    def __init__(self, reply_fd):
        self.vt = _vt.vterm_new(ROWS, COLS)
        _vt.vterm_set_utf8(self.vt, 1)
        self.screen = _vt.vterm_obtain_screen(self.vt)
        _vt.vterm_screen_enable_altscreen(self.screen, 1)
        _vt.vterm_screen_reset(self.screen, 1)
        self.reply_fd = reply_fd

        def on_output(data, length, _user):
            try:
                os.write(self.reply_fd, ctypes.string_at(data, length))
            except OSError:
                pass

        self._cb = _OUTPUT_CB(on_output)
        _vt.vterm_output_set_callback(self.vt, self._cb, None)
        self._cell = ctypes.create_string_buffer(64)

    def feed(self, data):
        _vt.vterm_input_write(self.vt, data, len(data))

    def snapshot(self):
        cells = []
        for r in range(ROWS):
            for c in range(COLS):
                ctypes.memset(self._cell, 0, 64)
                _vt.vterm_screen_get_cell(self.screen, VTermPos(r, c), self._cell)
                cells.append(self._cell.raw[:CELL_BYTES])
        return cells

    def text(self):
        rows = []
        snap = self.snapshot()
        for r in range(ROWS):
            line = ""
            for c in range(COLS):
                ch = struct.unpack_from("I", snap[r * COLS + c])[0]
                line += chr(ch) if ch else " "
            rows.append(line.rstrip())
        return rows

    def close(self):
        _vt.vterm_free(self.vt)


def changed_cells(a, b):
    return sum(1 for x, y in zip(a, b) if x != y)


# ---------------------------------------------------------- pseudo-terminal


def child_env(extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("LINES", "COLUMNS", "LC_ALL", "LC_CTYPE", "ESCDELAY", "NO_COLOR")}
    env["TERM"] = "xterm-256color"
    env["LANG"] = "C.UTF-8"
    env.update(extra)
    return env


class Session:
    """A program on a pseudo-terminal; every byte it writes, timed."""

    def __init__(self, argv, env, cwd):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        stamp_r, stamp_w = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(master)
                os.close(stamp_r)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                if slave > 2:
                    os.close(slave)
                os.chdir(cwd)
                os.write(stamp_w, struct.pack("q", time.monotonic_ns()))
                os.close(stamp_w)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        os.close(slave)
        os.close(stamp_w)
        self.start_ns = struct.unpack("q", os.read(stamp_r, 8))[0]
        os.close(stamp_r)
        self.pid = pid
        self.fd = master
        self.emu = Emulator(master)
        self.last_output_ns = None
        self.total = 0
        self.eof = False

    def pump(self, timeout_s):
        """Reads what arrives within timeout_s; returns the bytes."""
        got = b""
        ready, _, _ = select.select([self.fd], [], [], timeout_s)
        if not ready:
            return got
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        now = time.monotonic_ns()
        if not data:
            self.eof = True
            return got
        self.last_output_ns = now
        self.total += len(data)
        self.emu.feed(data)
        return data

    def settle(self, quiet_ms=QUIET_MS, deadline_s=20.0, need_output=True):
        """Reads until nothing has come for quiet_ms (after some output, when
        need_output). Returns the bytes read."""
        out = b""
        start = time.monotonic()
        seen = not need_output
        quiet_since = time.monotonic()
        while time.monotonic() - start < deadline_s and not self.eof:
            data = self.pump(0.005)
            if data:
                out += data
                seen = True
                quiet_since = time.monotonic()
            elif seen and (time.monotonic() - quiet_since) * 1000 >= quiet_ms:
                break
        return out

    def send(self, data):
        os.write(self.fd, data)

    def vm_hwm_kb(self):
        try:
            with open(f"/proc/{self.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def finish(self, deadline_s=20.0):
        start = time.monotonic()
        while not self.eof and time.monotonic() - start < deadline_s:
            self.pump(0.05)
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.emu.close()
        return status


# ---------------------------------------------------------------- programs


class Tvm:
    name = "tvm"

    def __init__(self, build):
        self.binary = os.path.join(build, "tvm")
        if not os.access(self.binary, os.X_OK):
            sys.exit(f"no tvm at {self.binary}: build it first")
        self.dir = tempfile.mkdtemp(prefix="tvm-bench-")
        demo = os.path.join(ROOT, "examples", "demo")
        for f in ("tolvan.scr", "toluser.scr", "config.znt"):
            shutil.copy(os.path.join(demo, f), self.dir)
        self.env = child_env({
            "CONFIG_FILE": os.path.join(self.dir, "config.znt"),
            "PATH": os.path.join(demo, "tools") + ":/usr/bin:/bin",
        })
        for k in list(self.env):
            if len(k) >= 4 and "CONFIG_FILE".startswith(k.upper()) and k != "CONFIG_FILE":
                del self.env[k]
        self.argv = [self.binary, "scott/tiger"]
        # The login given, "You are logged in" shows first; Alt-O closes it
        # and the main screen runs.
        self.ready_keys = [b"\x1bo"]
        self.open_menu = b"\x1bt"  # Alt-T: the Tools pull-down
        self.quit_keys = [b"\x1bo", b"\x1b[21~", b"\x1by"]  # then F10, Alt-Y confirms
        self.down = b"\x1b[B"

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Dialog:
    name = "dialog"

    def __init__(self):
        self.binary = shutil.which("dialog")
        if not self.binary:
            sys.exit("dialog is not installed (apt-get install -y dialog)")
        items = []
        for i, word in enumerate(["one", "two", "three", "four", "five", "six", "seven",
                                  "eight", "nine", "ten", "eleven", "twelve"], 1):
            items += [str(i), word]
        self.argv = [self.binary, "--menu", "Pick", "20", "60", "12"] + items
        self.dir = "/tmp"
        self.env = child_env({})
        self.ready_keys = []
        self.quit_keys = [b"\r"]
        self.down = b"\x1bOB"  # curses asks for application cursor keys
        self.open_menu = None  # the menu is open from the start

    def cleanup(self):
        pass


def start(prog, extra_env=None, wrapper=None):
    env = dict(prog.env)
    if extra_env:
        env.update(extra_env)
    argv = (wrapper or []) + prog.argv
    return Session(argv, env, prog.dir)


def until_ready(prog, s):
    """Past the first frame to the program's main screen."""
    s.settle()
    for key in prog.ready_keys:
        s.send(key)
        s.settle()


# ------------------------------------------------------------- measurements


def first_frame_ms(prog):
    s = start(prog)
    s.settle()
    ms = (s.last_output_ns - s.start_ns) / 1e6
    s.finish(0)
    return ms


def highlight_move(prog):
    """Bytes written per changed cell when the pull-down highlight moves one
    item down."""
    s = start(prog)
    until_ready(prog, s)
    if prog.open_menu:
        s.send(prog.open_menu)
        s.settle()
        s.send(prog.down)  # the first item is highlighted now
        s.settle()
    before = s.emu.snapshot()
    s.send(prog.down)
    out = s.settle()
    after = s.emu.snapshot()
    s.finish(0)
    changed = changed_cells(before, after)
    return len(out) / changed if changed else float("inf"), len(out), changed


def escape_latency_ms(prog):
    """From a lone ESC sent to the first byte of the closed pull-down."""
    s = start(prog, {"ESCDELAY": str(ESCDELAY_MS)})
    until_ready(prog, s)
    s.send(prog.open_menu)
    s.settle()
    sent = time.monotonic_ns()
    s.send(b"\x1b")
    while not s.pump(2.0) and not s.eof:
        pass
    ms = (s.last_output_ns - sent) / 1e6
    s.finish(0)
    return ms


def peak_memory_kb(prog):
    s = start(prog)
    until_ready(prog, s)
    kb = s.vm_hwm_kb()
    s.finish(0)
    return kb


def instructions(prog):
    if not shutil.which("valgrind"):
        return None
    out_dir = tempfile.mkdtemp(prefix="callgrind-")
    log = os.path.join(out_dir, "log")
    wrapper = [shutil.which("valgrind"), "--tool=callgrind", f"--log-file={log}",
               f"--callgrind-out-file={os.path.join(out_dir, 'out')}"]
    s = start(prog, wrapper=wrapper)
    s.settle(quiet_ms=1000, deadline_s=60)
    for key in prog.quit_keys:
        s.send(key)
        s.settle(quiet_ms=500, deadline_s=60, need_output=False)
    s.finish(60)
    total = None
    with open(log) as f:
        for line in f:
            m = re.search(r"Collected\s*:\s*(\d+)", line)
            if m:
                total = int(m.group(1))
    shutil.rmtree(out_dir, ignore_errors=True)
    return total


# -------------------------------------------------------------------- main


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.environ.get("TOLVANE_BUILD_DIR", "build"),
                    help="build directory holding tvm (default: build)")
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--no-valgrind", action="store_true")
    args = ap.parse_args()
    build = args.build if os.path.isabs(args.build) else os.path.join(ROOT, args.build)
    tvm, dlg = Tvm(build), Dialog()
    rows = []
    try:
        # Interleaved runs, so that machine noise falls on both alike.
        ff = {tvm.name: [], dlg.name: []}
        for _ in range(args.runs):
            for p in (tvm, dlg):
                ff[p.name].append(first_frame_ms(p))
        t, d = median(ff["tvm"]), median(ff["dialog"])
        rows.append(("first frame (ms)", f"{t:.2f}", f"{d:.2f}",
                     f"ratio {t / d:.2f}", "<= 0.80x dialog", t / d <= 0.8))

        moves = [highlight_move(tvm) for _ in range(args.runs)]
        ratio = median([m[0] for m in moves])
        dmoves = [highlight_move(dlg) for _ in range(max(3, args.runs // 2))]
        dratio = median([m[0] for m in dmoves])
        rows.append(("bytes per changed cell, highlight move", f"{ratio:.2f}",
                     f"{dratio:.2f}",
                     f"{median([m[1] for m in moves]):.0f} B / {median([m[2] for m in moves]):.0f} cells",
                     "<= 1.5", ratio <= 1.5))

        esc = median([escape_latency_ms(tvm) for _ in range(args.runs)])
        rows.append(("lone ESC acted on (ms)", f"{esc:.2f}", "", f"ESCDELAY={ESCDELAY_MS}",
                     f"<= {ESCDELAY_MS + 3}", esc <= ESCDELAY_MS + 3))

        hwm = median([peak_memory_kb(tvm) for _ in range(3)])
        dhwm = median([peak_memory_kb(dlg) for _ in range(3)])
        rows.append(("peak resident memory VmHWM (KB)", f"{hwm:.0f}", f"{dhwm:.0f}", "",
                     "<= 2048", hwm <= 2048))

        if not args.no_valgrind:
            ir = instructions(tvm)
            dir_ = instructions(dlg)
            if ir is not None:
                rows.append(("instructions, start to quit (M)", f"{ir / 1e6:.2f}",
                             f"{dir_ / 1e6:.2f}" if dir_ else "", "callgrind",
                             "<= 1.50", ir <= 1.5e6))
    finally:
        tvm.cleanup()
        dlg.cleanup()

    print(f"{'figure':40} {'tvm':>9} {'dialog':>9}  {'note':28} {'target':>16}  ok")
    for name, a, b, note, target, ok in rows:
        print(f"{name:40} {a:>9} {b:>9}  {note:28} {target:>16}  {'yes' if ok else 'NO'}")
    return 0 if all(r[5] for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
