#!/usr/bin/env python3
"""Whole-process benchmarks of tvm, measured beside dialog in the same run.

Both programs run in an 80x25 pseudo-terminal (TERM=xterm-256color,
LANG=C.UTF-8) under bench/pty_probe, which feeds what they write to a
libvterm screen, so changed cells are counted on an emulated screen. Every
figure is the median of several runs and is printed with its target. Run by hand:

    bench/run_process_bench.py [--build build-perf] [--runs 7]

Needs: tvm, pty_probe and script_bench built (-DTOLVANE_BENCH=ON), dialog,
valgrind.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QUIET_MS = 100
ESCDELAY_MS = 25

def child_env(extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("LINES", "COLUMNS", "LC_ALL", "LC_CTYPE", "ESCDELAY", "NO_COLOR")}
    env["TERM"] = "xterm-256color"
    env["LANG"] = "C.UTF-8"
    env.update(extra)
    return env


PROBE = None  # the pty_probe program, set in main()


def probe(prog, steps, extra_env=None, wrapper=None, quiet_ms=QUIET_MS):
    """Runs prog under pty_probe with the given steps; returns its lines as
    (name, values) pairs."""
    env = dict(prog.env)
    if extra_env:
        env.update(extra_env)
    argv = [PROBE, "--cwd", prog.dir, "--quiet", str(quiet_ms)] + steps + ["--"]
    argv += (wrapper or []) + prog.argv
    out = subprocess.run(argv, env=env, stdout=subprocess.PIPE, check=True, text=True).stdout
    result = []
    for line in out.splitlines():
        name, _, rest = line.partition(" ")
        result.append((name, rest))
    return result


def value(lines, name):
    for n, rest in lines:
        if n == name:
            return rest
    raise RuntimeError(f"pty_probe gave no {name}: {lines}")


def keys(*sequences):
    steps = []
    for seq in sequences:
        steps += ["key", seq.hex(), "settle"]
    return steps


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


def ready_steps(prog):
    """Past the first frame to the program's main screen."""
    return ["settle"] + keys(*prog.ready_keys)


def first_frame_ms(prog):
    return float(value(probe(prog, ["settle"]), "frame_ms"))


def highlight_move(prog):
    """Bytes written per changed cell when the highlight moves one item
    down."""
    steps = ready_steps(prog)
    if prog.open_menu:
        steps += keys(prog.open_menu, prog.down)  # the first item is highlighted now
    steps += ["mark"] + keys(prog.down) + ["changes"]
    written, cells = (int(v) for v in value(probe(prog, steps), "changes").split())
    return (written / cells if cells else float("inf")), written, cells


def escape_latency_ms(prog):
    """From a lone ESC sent to the first byte of the closed pull-down."""
    steps = ready_steps(prog) + keys(prog.open_menu) + ["latency", "1b"]
    return float(value(probe(prog, steps, {"ESCDELAY": str(ESCDELAY_MS)}), "latency_ms"))


def peak_memory_kb(prog):
    return int(value(probe(prog, ready_steps(prog) + ["hwm"]), "hwm_kb"))


def instructions(prog):
    if not shutil.which("valgrind"):
        return None
    out_dir = tempfile.mkdtemp(prefix="callgrind-")
    log = os.path.join(out_dir, "log")
    wrapper = [shutil.which("valgrind"), "--tool=callgrind", f"--log-file={log}",
               f"--callgrind-out-file={os.path.join(out_dir, 'out')}"]
    steps = ["settle"]
    for key in prog.quit_keys:
        steps += ["key", key.hex(), "quiet"]
    probe(prog, steps + ["wait"], wrapper=wrapper, quiet_ms=1000)
    total = None
    with open(log) as f:
        for line in f:
            m = re.search(r"Collected\s*:\s*(\d+)", line)
            if m:
                total = int(m.group(1))
    shutil.rmtree(out_dir, ignore_errors=True)
    return total


def script_read_ms(build):
    """The in-process figure, from script_bench (median of its repetitions)."""
    binary = os.path.join(build, "bench", "script_bench")
    if not os.access(binary, os.X_OK):
        return None
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true"],
                         stdout=subprocess.PIPE, check=True, text=True).stdout
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
            return b["real_time"] * scale
    return None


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
    global PROBE
    PROBE = os.path.join(build, "bench", "pty_probe")
    if not os.access(PROBE, os.X_OK):
        sys.exit(f"no {PROBE}: configure with -DTOLVANE_BENCH=ON and build pty_probe")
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
        ms = script_read_ms(build)
        if ms is not None:
            rows.append(("reading a 10,000-line script (ms)", f"{ms:.2f}", "", "in-process",
                         "< 5", ms < 5))
    finally:
        tvm.cleanup()
        dlg.cleanup()

    print(f"{'figure':40} {'tvm':>9} {'dialog':>9}  {'note':28} {'target':>16}  ok")
    for name, a, b, note, target, ok in rows:
        print(f"{name:40} {a:>9} {b:>9}  {note:28} {target:>16}  {'yes' if ok else 'NO'}")
    return 0 if all(r[5] for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
