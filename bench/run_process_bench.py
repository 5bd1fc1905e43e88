#!/usr/bin/env python3
"""Whole-process benchmarks of tvm, measured beside dialog and whiptail in
the same run (where they are installed), and beside a floor program that
only writes tvm's own first frame.

The programs run in an 80x25 pseudo-terminal (TERM=xterm-256color,
LANG=C.UTF-8) under bench/pty_probe, which feeds what they write to a
libvterm screen, so changed cells are counted on an emulated screen. Every
figure is the median of several runs and is printed with its target. Run by hand:

    bench/run_process_bench.py [--build build-perf] [--runs 7] [--baseline OLD/tvm]

Needs: tvm, pty_probe, floor and script_bench built (-DTOLVANE_BENCH=ON),
valgrind, strace; dialog and whiptail for their columns (without them, or
with --no-peers, the columns stay empty and the figures are held to their
own targets only).
With --baseline, the session's bytes are also measured for an older tvm and
compared.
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

    def __init__(self, program="dialog"):
        self.name = program
        self.binary = shutil.which(program)
        if not self.binary:
            raise FileNotFoundError(program)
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


class Floor:
    """The floor program writing the bytes of tvm's first frame."""
    name = "floor"

    def __init__(self, build, frame_file):
        self.argv = [os.path.join(build, "bench", "floor"), frame_file]
        if not os.access(self.argv[0], os.X_OK):
            sys.exit(f"no {self.argv[0]}: build the benchmarks first")
        self.dir = "/tmp"
        self.env = child_env({})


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


# The scripted session, step by step: (name, keys sent one by one, each
# followed by quiet). tvm: log in (from the command line), open and close
# each menu, open and close two popups, run one tool and come back, quit.
TVM_SESSION = [
    ("close the login message", [b"\x1bo"]),
    ("open Tools", [b"\x1bt"]), ("close Tools", [b"\x1b"]),
    ("open System", [b"\x1bs"]), ("close System", [b"\x1b"]),
    ("open Programs", [b"\x1bp"]), ("close Programs", [b"\x1b"]),
    ("open About", [b"\x1bs", b"a"]), ("close About", [b"\x1b"]),
    ("open a help popup", [b"\x1bt", b"\x1bOP"]), ("close it and Tools", [b"\x1b", b"\x1b"]),
    ("run a tool", [b"\x1bt", b"q"]), ("back from the tool", [b"\r"]),
    ("ask to quit", [b"\x1b[21~"]), ("leave", [b"\x1by"]),
]
# dialog and whiptail: the menu, the highlight moved three times (with the
# cursor key in the form each asks for), leave.
def peer_session(prog):
    return [("move the highlight", [prog.down]), ("move it again", [prog.down]),
            ("and again", [prog.down]), ("leave", [b"\r"])]


def session_bytes(prog, session, binary=None):
    """Bytes of the first frame and of each step of a session."""
    steps = ["settle", "bytes", "first-frame"]
    for name, seq in session:
        for key in seq:
            steps += ["key", key.hex(), "settle" if name != "leave" else "quiet"]
        if name == "leave":
            steps += ["wait"]
        steps += ["bytes", name.replace(" ", "-")]
    argv = prog.argv if binary is None else [binary] + prog.argv[1:]
    saved = prog.argv
    prog.argv = argv
    try:
        lines = probe(prog, steps, {"ESCDELAY": str(ESCDELAY_MS)})
    finally:
        prog.argv = saved
    return [(rest.split()[0].replace("-", " "), int(rest.split()[1]))
            for n, rest in lines if n == "bytes"]


def writes_per_step(prog, session):
    """write() calls between the program's reads of the keyboard, under
    strace: the first frame, each key's frame, the exit."""
    strace = shutil.which("strace")
    if not strace:
        return None
    out_dir = tempfile.mkdtemp(prefix="strace-")
    log = os.path.join(out_dir, "log")
    steps = ["settle"]
    for name, seq in session:
        for key in seq:
            steps += ["key", key.hex(), "settle" if name != "leave" else "quiet"]
    steps += ["wait"]
    probe(prog, steps, {"ESCDELAY": str(ESCDELAY_MS)},
          wrapper=[strace, "-e", "trace=read,write", "-o", log], quiet_ms=300)
    groups, count = [], 0
    with open(log) as f:
        for line in f:
            if line.startswith("write(1,"):
                count += 1
            elif line.startswith("read(0,"):
                groups.append(count)
                count = 0
    groups.append(count)
    shutil.rmtree(out_dir, ignore_errors=True)
    return groups


def strace_lines(prog, steps, follow=False):
    """The program's read(), write() and execve() calls as (pid, call,
    text, result) while the steps run; with `follow`, its children's too."""
    strace = shutil.which("strace")
    if not strace:
        return None
    out_dir = tempfile.mkdtemp(prefix="strace-")
    log = os.path.join(out_dir, "log")
    wrapper = [strace, "-q", "-e", "trace=read,write,execve", "-e", "signal=none",
               "-o", log] + (["-f"] if follow else [])
    probe(prog, steps, {"ESCDELAY": str(ESCDELAY_MS)}, wrapper=wrapper, quiet_ms=300)
    calls, unfinished = [], {}
    with open(log) as f:
        for line in f:
            pid, _, rest = line.rstrip("\n").partition(" ") if follow else ("0", "", line.rstrip("\n"))
            rest = rest.strip()
            if rest.startswith("+++ exited"):
                calls.append((pid, "exit", rest, 0))
                continue
            if rest.endswith("<unfinished ...>"):
                unfinished[pid] = rest
                continue
            if rest.startswith("<... ") and pid in unfinished:
                rest = unfinished.pop(pid) + rest
            m = re.match(r"(read|write|execve)\((.*)\)\s*=\s*(-?\d+)", rest)
            if m:
                calls.append((pid, m.group(1), m.group(2), int(m.group(3))))
    shutil.rmtree(out_dir, ignore_errors=True)
    return calls


def launch_bytes(prog):
    """tvm's own bytes on the way to a tool and back: from the read of the
    key that starts it to the child's exec, and from the child's exit to
    the next read of the keyboard (the tool ends with status 0)."""
    steps = ["settle"] + keys(b"\x1bo", b"\x1bt") + ["key", b"q".hex(), "settle"]
    steps += ["key", b"\r".hex(), "settle"]
    for key in prog.quit_keys[1:]:
        steps += ["key", key.hex(), "quiet"]
    steps += ["wait"]
    calls = strace_lines(prog, steps, follow=True)
    if calls is None:
        return None
    parent = next(pid for pid, call, _, _ in calls if call == "execve")
    start = next(i for i, (pid, call, text, n) in enumerate(calls)
                 if pid == parent and call == "read" and text.startswith('0, "q"'))
    exec_at = next(i for i in range(start, len(calls))
                   if calls[i][0] != parent and calls[i][1] == "execve")
    exit_at = next(i for i in range(exec_at, len(calls))
                   if calls[i][0] != parent and calls[i][1] == "exit")
    back_at = next(i for i in range(exit_at, len(calls))
                   if calls[i][0] == parent and calls[i][1] == "read" and
                   calls[i][2].startswith("0,"))

    def written(a, b):
        return sum(n for pid, call, text, n in calls[a:b]
                   if pid == parent and call == "write" and text.startswith("1,") and n > 0)
    return written(start, exec_at), written(exit_at, back_at)


def typed_ahead(prog, count=10):
    """write() calls and bytes after `count` Downs arrive in one read, the
    Tools pull-down open, until the next read of the keyboard."""
    steps = ready_steps(prog) + keys(prog.open_menu) + ["key", (prog.down * count).hex(), "settle"]
    steps += ["key", b"\x1b".hex(), "quiet"]
    for key in prog.quit_keys[1:]:
        steps += ["key", key.hex(), "quiet"]
    steps += ["wait"]
    calls = strace_lines(prog, steps)
    if calls is None:
        return None
    size = len(prog.down) * count
    start = next(i for i, (_, call, text, n) in enumerate(calls)
                 if call == "read" and text.startswith("0,") and n == size)
    writes, total = 0, 0
    for _, call, text, n in calls[start + 1:]:
        if call == "read" and text.startswith("0,"):
            break
        if call == "write" and text.startswith("1,"):
            writes += 1
            total += max(n, 0)
    return writes, total


def first_frame_file(prog, path):
    """tvm's first frame as it wrote it, for the floor program."""
    probe(prog, ["settle", "dump", path])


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
    ap.add_argument("--baseline", help="an older tvm whose session bytes to compare")
    ap.add_argument("--no-peers", action="store_true", help="measure tvm and the floor only")
    args = ap.parse_args()
    build = args.build if os.path.isabs(args.build) else os.path.join(ROOT, args.build)
    global PROBE
    PROBE = os.path.join(build, "bench", "pty_probe")
    if not os.access(PROBE, os.X_OK):
        sys.exit(f"no {PROBE}: configure with -DTOLVANE_BENCH=ON and build pty_probe")
    tvm = Tvm(build)
    peers = []
    for program in () if args.no_peers else ("dialog", "whiptail"):
        try:
            peers.append(Dialog(program))
        except FileNotFoundError:
            print(f"{program} is not installed: its column stays empty")
    frame_file = os.path.join(tvm.dir, "first-frame.bin")
    first_frame_file(tvm, frame_file)
    floor = Floor(build, frame_file)
    rows = []

    def columns(values):
        """The peers' figures in the dialog and whiptail columns."""
        by_name = dict(values)
        return tuple(by_name.get(n, "") for n in ("dialog", "whiptail"))

    def below_peers(figure, peer_figures):
        return all(figure < p for p in peer_figures)

    try:
        # Interleaved runs, so that machine noise falls on all alike.
        everyone = [tvm] + peers + [floor]
        ff = {p.name: [] for p in everyone}
        for _ in range(args.runs):
            for p in everyone:
                ff[p.name].append(first_frame_ms(p))
        t, f = median(ff["tvm"]), median(ff["floor"])
        rows.append(("first frame (ms)", f"{t:.2f}",
                     *columns((p.name, f"{median(ff[p.name]):.2f}") for p in peers),
                     f"floor {f:.2f}, {t / f:.2f}x", "<= 1.3x floor", t / f <= 1.3))

        tvm_steps = session_bytes(tvm, TVM_SESSION)
        peer_steps = {p.name: dict(session_bytes(p, peer_session(p))) for p in peers}
        tvm_by = dict(tvm_steps)
        first = tvm_by["first frame"]
        rows.append(("first frame (bytes)", f"{first}",
                     *columns((n, str(v["first frame"])) for n, v in peer_steps.items()), "",
                     "<= 1256, < peers",
                     first <= 1256 and below_peers(first, [v["first frame"]
                                                          for v in peer_steps.values()])))
        leave = tvm_by["leave"]
        rows.append(("leaving the program (bytes)", f"{leave}",
                     *columns((n, str(v["leave"])) for n, v in peer_steps.items()), "",
                     "<= 70", leave <= 70))
        total = sum(b for _, b in tvm_steps)
        note = ""
        if args.baseline:
            old = sum(b for _, b in session_bytes(tvm, TVM_SESSION, args.baseline))
            note = f"{total / old:.2f}x of {old} before"
        rows.append(("whole session (bytes)", f"{total}",
                     *columns((n, str(sum(v.values()))) for n, v in peer_steps.items()), note,
                     "<= 8215", total <= 8215))

        launch = launch_bytes(tvm)
        if launch is not None:
            rows.append(("hand-over to a tool (bytes)", f"{launch[0]}", "", "",
                         "key to the child's exec", "<= 270", launch[0] <= 270))
            rows.append(("back from a tool (bytes)", f"{launch[1]}", "", "",
                         "child's exit to next read", "<= 1030", launch[1] <= 1030))
        ahead = typed_ahead(tvm)
        if ahead is not None:
            rows.append(("ten Downs in one read", f"{ahead[1]} B", "", "",
                         f"{ahead[0]} write() calls", "<= 2, <= 150 B",
                         ahead[0] <= 2 and ahead[1] <= 150))

        moves = [highlight_move(tvm) for _ in range(args.runs)]
        ratio = median([m[0] for m in moves])
        peer_moves = {p.name: [highlight_move(p) for _ in range(max(3, args.runs // 2))]
                      for p in peers}
        rows.append(("bytes per changed cell, highlight move", f"{ratio:.2f}",
                     *columns((n, f"{median([m[0] for m in v]):.2f}")
                              for n, v in peer_moves.items()),
                     f"{median([m[1] for m in moves]):.0f} B / {median([m[2] for m in moves]):.0f} cells",
                     "<= 1.5", ratio <= 1.5))

        writes = writes_per_step(tvm, TVM_SESSION)
        if writes is not None:
            # Between two keys one frame, except around the tool: the frame
            # before the child starts and the one after it.
            ok = writes[0] == 1 and writes[-1] == 1 and max(writes) <= 2 and \
                sorted(writes)[-2] <= 1
            rows.append(("write() calls per frame", f"{max(writes)}", "", "",
                         f"first {writes[0]}, exit {writes[-1]}, tool 2", "1 a frame", ok))

        esc = median([escape_latency_ms(tvm) for _ in range(args.runs)])
        rows.append(("lone ESC acted on (ms)", f"{esc:.2f}", "", "", f"ESCDELAY={ESCDELAY_MS}",
                     f"<= {ESCDELAY_MS + 3}", esc <= ESCDELAY_MS + 3))

        hwm = median([peak_memory_kb(tvm) for _ in range(3)])
        rows.append(("peak resident memory VmHWM (KB)", f"{hwm:.0f}",
                     *columns((p.name, f"{median([peak_memory_kb(p) for _ in range(3)]):.0f}")
                              for p in peers), "", "<= 1126", hwm <= 1126))

        if not args.no_valgrind:
            ir = instructions(tvm)
            peer_ir = [(p.name, instructions(p)) for p in peers]
            if ir is not None:
                rows.append(("instructions, start to quit (M)", f"{ir / 1e6:.2f}",
                             *columns((n, f"{v / 1e6:.2f}") for n, v in peer_ir if v),
                             "callgrind", "<= 0.60", ir <= 0.6e6))
        ms = script_read_ms(build)
        if ms is not None:
            rows.append(("reading a 10,000-line script (ms)", f"{ms:.2f}", "", "", "in-process",
                         "<= 2", ms <= 2))
    finally:
        tvm.cleanup()
        for p in peers:
            p.cleanup()

    print("tvm's session, bytes per step:")
    for name, b in tvm_steps:
        print(f"  {name:32} {b:>6}")
    for peer, steps in peer_steps.items():
        print(f"{peer}'s session: " + ", ".join(f"{n} {b}" for n, b in steps.items()))
    print(f"{'figure':40} {'tvm':>9} {'dialog':>9} {'whiptail':>9}  {'note':28} "
          f"{'target':>16}  ok")
    for name, a, b, c, note, target, ok in rows:
        print(f"{name:40} {a:>9} {b:>9} {c:>9}  {note:28} {target:>16}  {'yes' if ok else 'NO'}")
    return 0 if all(r[6] for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
