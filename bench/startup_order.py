#!/usr/bin/env python3
"""Writes launcher/startup_order.ld: the input sections of code and data that
tvm touches from exec to its first frame's write, so that the link places
them side by side.

A static program's start touches its text all over: the C library's start,
the string functions' resolvers, the reader, terminfo, the renderer. The
kernel maps a program's cached file pages 64 KB at a time around each fault,
so every 64 KB stretch touched costs a fault (some 4 us in a small virtual
machine). Placed together, what the first frame needs takes a few stretches
instead of most of the binary; the variables written before it (each page
of them a fault of its own) share fewer pages.

How: the build's own link of tvm is repeated with a map; tvm runs on the demo
under valgrind's lackey up to its first write() (in a pseudo-terminal, through
bench/pty_probe); each address it touched is looked up in the map. The string
functions are taken in the versions this processor's resolvers pick (read
with gdb at main), not those valgrind's processor gets. Where the list has
grown stale (a function renamed, another version picked), the linker simply
finds nothing for a line: the program is the same, only its start is slower.

  bench/startup_order.py BUILD_DIR   (RelWithDebInfo, -DTOLVANE_BENCH=ON)

Needs valgrind and gdb.
"""
import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, "launcher", "startup_order.ld")

# Versions of one C library function for kinds of processor: left out as
# valgrind touches them, taken as this processor's resolvers pick them.
VARIANT = re.compile(r"-(sse2|sse4_1|sse4_2|sse4|ssse3|avx512|avx2|avx|evex512|evex|erms|rtm|movbe|generic)[-._]")

# Run natively but not under valgrind, which gives the program no vDSO to
# look up (and the write() the trace stops at).
NATIVE_ONLY = ["_dl_new_object", "_dl_add_to_namespace_list", "_dl_setup_hash",
               "_dl_lookup_symbol_x", "__pthread_mutex_lock", "__pthread_mutex_unlock",
               "__libc_write"]


# Each output section whose touched input sections are placed together, the
# section they go into and where that goes (the read-only data after the
# rest of it, in the segment of its own that keeps it out of the code; the
# zero-filled data after the initialised, so that it takes no room in the
# file).
PLACED = {
    ".text": (".text.first", "INSERT BEFORE .text"),
    ".rodata": (".rodata.first", "INSERT AFTER .rodata"),
    ".data": (".data.first", "INSERT BEFORE .data"),
    ".bss": (".bss.first", "INSERT BEFORE .bss"),
}


def link_with_map(build, work):
    """tvm linked as the build links it, without the order, with a map."""
    launcher = os.path.join(build, "launcher")
    with open(os.path.join(launcher, "CMakeFiles", "tvm.dir", "link.txt")) as f:
        argv = f.read().split()
    argv = [a for a in argv if "startup_order.ld" not in a]
    out = argv.index("-o")
    binary = os.path.join(work, "tvm")
    argv[out + 1] = binary
    argv.append("-Wl,-Map," + os.path.join(work, "map"))
    subprocess.run(argv, cwd=launcher, check=True)
    return binary, os.path.join(work, "map")


def input_sections(map_path):
    """(address, size, section, file, output section) of every input section."""
    lines = open(map_path).read().split("\n")
    start = next(i for i, l in enumerate(lines) if l.startswith("Linker script and memory map"))
    found, output, pending = [], None, None
    for line in lines[start:]:
        m = re.match(r"^(\.\S+)(\s+0x[0-9a-f]+\s+0x[0-9a-f]+)?$", line)
        if m:
            output = m.group(1)
            continue
        m = re.match(r"^ (\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if m:
            found.append((int(m.group(2), 16), int(m.group(3), 16), m.group(1), m.group(4), output))
            pending = None
            continue
        m = re.match(r"^ (\.\S+)$", line)
        if m:
            pending = m.group(1)
            continue
        m = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if m and pending:
            found.append((int(m.group(1), 16), int(m.group(2), 16), pending, m.group(3), output))
            pending = None
    return sorted(s for s in found if s[0] > 0 and s[1] > 0)


def symbol_addresses(binary):
    out = subprocess.run(["nm", binary], stdout=subprocess.PIPE, text=True, check=True).stdout
    return {p[2]: int(p[0], 16) for p in (l.split() for l in out.splitlines()) if len(p) == 3}


def touched_addresses(build, binary, work):
    """Addresses lackey saw, in order, up to the first write()."""
    demo = os.path.join(work, "demo")
    shutil.copytree(os.path.join(ROOT, "examples", "demo"), demo)
    log = os.path.join(work, "lackey")
    env = {k: v for k, v in os.environ.items()
           if k not in ("LINES", "COLUMNS", "LC_ALL", "LC_CTYPE", "NO_COLOR", "TMUX", "STY")}
    env.update(TERM="xterm-256color", LANG="C.UTF-8", CONFIG_FILE=os.path.join(demo, "config.znt"),
               PATH=os.path.join(demo, "tools") + ":/usr/bin:/bin")
    subprocess.run([os.path.join(build, "bench", "pty_probe"), "--cwd", demo, "--quiet", "1500",
                    "settle", "key", "1b6f", "quiet", "key", "1b79", "quiet", "wait", "--",
                    shutil.which("valgrind"), "--tool=lackey", "--trace-mem=yes",
                    f"--log-file={log}", binary, "scott/tiger"],
                   env=env, stdout=subprocess.DEVNULL, check=True)
    stop = symbol_addresses(binary)["__libc_write"]
    with open(log) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2 or parts[0].startswith("=="):
                continue
            try:
                address = int(parts[1].split(",")[0], 16)
            except ValueError:
                continue
            if parts[0] == "I" and address == stop:
                return
            yield address


def resolved_versions(binary, work):
    """The functions this processor's resolvers picked, read at main."""
    relocs = subprocess.run(["readelf", "-rW", binary], stdout=subprocess.PIPE, text=True,
                            check=True).stdout
    slots = [l.split()[0] for l in relocs.splitlines() if "IRELATIV" in l]
    script = os.path.join(work, "ifunc.gdb")
    with open(script, "w") as f:
        f.write("set pagination off\nbreak main\nrun --version > /dev/null\n")
        for slot in slots:
            f.write(f"print/x *(long*)0x{slot}\n")
    out = subprocess.run(["gdb", "-batch", "-x", script, binary], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return [int(m.group(1), 16) for m in re.finditer(r"^\$\d+ = (0x[0-9a-f]+)", out, re.M)]


def function_of(file):
    """The function a version's object is of: "memmove" for
    libc.a(memmove-avx-unaligned-erms.o)."""
    m = re.match(r"(?:.*/)?[^/(]+\((.+)\.o\)$", file)
    name = (m.group(1) if m else os.path.basename(file)) + "."
    return VARIANT.split(name)[0] if VARIANT.search(name) else name[:-1]


def pattern(section, file):
    m = re.match(r"(?:.*/)?([^/(]+)\((.+)\)$", file)
    name = f"*{m.group(1)}:{m.group(2)}" if m else "*" + os.path.basename(file)
    return f"    {name}({section})"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="startup-order-")
    try:
        binary, map_path = link_with_map(build, work)
        sections = input_sections(map_path)
        starts = [s[0] for s in sections]

        def section_at(address):
            i = bisect.bisect_right(starts, address) - 1
            if i >= 0 and sections[i][0] <= address < sections[i][0] + sections[i][1]:
                return sections[i]
            return None

        order, seen = [], set()

        def take(s):
            if s and s[4] in PLACED and (s[2], s[3]) not in seen:
                seen.add((s[2], s[3]))
                order.append(s)

        used = set()  # functions of which valgrind ran some version
        for address in touched_addresses(build, binary, work):
            s = section_at(address)
            if s and VARIANT.search(s[3]):
                used.add(function_of(s[3]))
            else:
                take(s)
        symbols = symbol_addresses(binary)
        for name in NATIVE_ONLY:
            if name in symbols:
                take(section_at(symbols[name]))
        # This processor's versions: those valgrind ran some version of
        # first, the rest last (where a stretch they alone fill is never
        # touched).
        resolved = [section_at(a) for a in resolved_versions(binary, work)]
        for s in sorted((s for s in resolved if s), key=lambda s: function_of(s[3]) not in used):
            take(s)
        # A function's string constants go with it: the trace misses some
        # of the reads the string functions make of them.
        by_name = {s[2]: s for s in sections if s[4] == ".rodata"}
        for s in list(order):
            if s[2].startswith(".text."):
                prefix = ".rodata." + s[2][len(".text."):] + "."
                for name, r in by_name.items():
                    if name.startswith(prefix):
                        take(r)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    size = sum(s[1] for s in order if s[4] == ".text")
    count = sum(1 for s in order if s[4] == ".text")
    with open(OUTPUT, "w") as f:
        f.write("/* What tvm's start touches up to its first frame, placed together so that\n"
                "   it takes a few 64 KB stretches of the binary rather than most of them,\n"
                "   and its variables fewer pages.\n"
                "   Written by bench/startup_order.py (see there); a line that matches\n"
                "   nothing is passed over.\n"
                f"   {count} code sections, {size} bytes. */\n")
        for output, (first, where) in PLACED.items():
            lines = [pattern(s[2], s[3]) for s in order if s[4] == output]
            f.write(f"SECTIONS\n{{\n  {first} :\n  {{\n" + "\n".join(lines) + f"\n  }}\n}}\n{where};\n")
    print(f"{OUTPUT}: " + ", ".join(f"{sum(1 for s in order if s[4] == o)} of {o}" for o in PLACED))


if __name__ == "__main__":
    main()
