#!/usr/bin/env python3
"""The second code segment of a PC executable, and its size table.

  segsplit.py split  --list crossings.txt --out DIR --seg2 OBJ... --seg1 OBJ...
  segsplit.py report --map MAP --elf ELF --name NAME --budget BYTES --heap-min BYTES

split: the objects given after --seg2 go to the second code segment. They are copied into
DIR/libkvseg2.a with every code symbol they define renamed to kv2_<name> and every allocated
section renamed to .kvseg2.<section>, which korvane.ld places: code in the second segment,
everything else in the one data segment. The crossings list says what may cross between the
segments, one line each:

  call NAME      a direct call; a thunk named as the function stands in the caller's segment
  copy NAME      a small leaf routine; its object is linked into both segments
  callback NAME  a function whose address KV_FAR_CALLBACK hands to the other segment
  text NAME      a read-only table that KV_CODE_TEXT keeps in the first code segment

NAME is the function's name without namespace and parameters; what it takes and returns is its
declaration in the source, which the thunks need not know, since they never copy arguments
(farcall.S). Every call found between the segments must be listed, and every listed name must
cross; anything else fails the build with the name and the objects that use it. The thunks are
written to DIR/kvthunks.S.

A text (section .kvtext, which korvane.ld puts in the first code segment) must be listed, must be
defined by an object of the first segment and may not be used by one of the second, whose CS
cannot reach it (platform_CopyCodeText reads it from the caller's CS).

Objects given after --no-pointer-calls (of the first segment too) may call no function through a
pointer: they are engine files in the first segment, and the pointers in the engine's context lead
to thunks of the second.

report: the bytes of each source file's code in each segment and of its data, the segments'
totals, the room left under BUDGET and in the 64 KB, and how the data segment is shared, from the
linker's map. Fails, after printing the table, when a code segment passes BUDGET or when the heap
(the data segment less the static data and the stack reserve) is smaller than HEAP_MIN: static
data that grows takes its bytes from the heap, and MEM's figure and the largest loan of the
lookups with them.
"""
import argparse
import os
import re
import subprocess
import sys

SEG2_PREFIX = "kv2_"
SECTION_PREFIX = ".kvseg2"
CB_TARGET = "kv_cbtarget_"
CB_THUNK = "kv_cbthunk_"
TEXT_SECTION = ".kvtext"
SEGMENT_SIZE = 0x10000
LOAD_LIMIT = 0x20000  # platform/pc/boot/: the file, and so its load module, below 128 KB


class Fail(Exception):
    pass


def run(cmd, stdin=None):
    r = subprocess.run(cmd, input=stdin, capture_output=True, text=True)
    if r.returncode != 0:
        raise Fail("%s failed: %s" % (" ".join(cmd), r.stderr.strip()))
    return r.stdout


class Obj:
    """The global symbols of one object: code and data defined there, and those it uses."""

    def __init__(self, path, nm, readelf):
        self.path = path
        self.code, self.data, self.named = set(), set(), set()
        self.has_data = False
        for line in run([nm, "-P", path]).splitlines():
            parts = line.split()
            if len(parts) < 2:
                continue
            name, kind = parts[0], parts[1]
            if kind in "TW":
                self.code.add(name)
            elif kind in "DBRGSVC":
                self.data.add(name)
            elif kind in "Uwv":
                self.named.add(name)
            if kind in "DdBbGgSsC" and len(parts) >= 4 and int(parts[3], 16) > 0:
                self.has_data = True
        # What the object uses: the undefined symbols that a relocation refers to. (A symbol
        # named only in an asm operand, as KV_FAR_CALLBACK names a function of another file, is
        # undefined here without being used.)
        relocated = set()
        for line in run([readelf, "-rW", path]).splitlines():
            parts = line.split()
            if len(parts) >= 5 and parts[2].startswith("R_386_"):
                relocated.add(parts[4])
        self.undef = self.named & relocated


def plain_names(symbols, cxxfilt):
    """Each mangled name's function name, without namespace and parameters."""
    symbols = sorted(symbols)
    out = run([cxxfilt], "\n".join(symbols) + "\n").splitlines()
    names = {}
    for sym, dem in zip(symbols, out):
        base = dem.replace("(anonymous namespace)::", "").split("(", 1)[0]
        names[sym] = base.rsplit("::", 1)[-1]
    return names


def read_list(path):
    kinds = {"call": set(), "copy": set(), "callback": set(), "text": set()}
    for n, line in enumerate(open(path), 1):
        line = line.split("#", 1)[0].split()
        if not line:
            continue
        if len(line) != 2 or line[0] not in kinds:
            raise Fail("%s:%d: expected 'call NAME', 'copy NAME', 'callback NAME' or 'text NAME'" % (path, n))
        kinds[line[0]].add(line[1])
    return kinds


def thunk(out, section, name, body, to):
    out.append("        .section %s.kvx.%s, \"ax\", @progbits" % (section, name))
    out.append("        .globl %s" % name)
    out.append("%s:" % name)
    out.append("        movw $%s, %%ax" % body)
    out.append("        jmp %s" % to)


def code_texts(path, objdump):
    """The symbols an object defines in the section of KV_CODE_TEXT."""
    texts = set()
    for line in run([objdump, "-t", path]).splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[-3] == TEXT_SECTION and "O" in parts[1:-3]:
            texts.add(parts[-1])
    return texts


def pointer_calls(path, objdump):
    """The indirect calls in an object's code, as the disassembler shows them."""
    calls = []
    for line in run([objdump, "-d", "-m", "i8086", path]).splitlines():
        if re.search(r"\s(l?call[lw]?)\s+\*", line):
            calls.append(line.strip())
    return calls


def split(args):
    crossings = read_list(args.list)
    for path in args.no_pointer_calls:
        calls = pointer_calls(path, args.objdump)
        if calls:
            raise Fail("%s calls through a pointer, which leads to the second segment from the first:\n  %s" %
                       (os.path.basename(path), "\n  ".join(calls)))
    seg1 = [Obj(p, args.nm, args.readelf) for p in args.seg1]
    seg2 = [Obj(p, args.nm, args.readelf) for p in args.seg2]
    texts = {o.path: code_texts(o.path, args.objdump) for o in seg1 + seg2}
    every = set()
    for o in seg1 + seg2:
        every |= o.code | o.named | texts[o.path]
    plain = plain_names(every, args.cxxfilt)
    seg1_code = {s: o for o in seg1 for s in o.code}
    seg1_data = {s for o in seg1 for s in o.data}

    # The leaf routines linked into both segments: their objects are copied whole, so they must
    # hold code alone (a copy of a variable would be a second variable).
    copies = []
    for o in seg1:
        listed = sorted({plain[s] for s in o.code} & crossings["copy"])
        if listed:
            if o.has_data:
                raise Fail("%s holds data, so %s cannot be linked into both segments" % (o.path, listed[0]))
            copies.append(o)
    second = seg2 + copies
    seg2_code = {s for o in second for s in o.code}
    renames = {s: SEG2_PREFIX + s for s in seg2_code}
    problems, used = [], {k: set() for k in crossings}
    s1_thunks, s2_thunks = {}, {}

    # Texts: defined in the first segment, used there alone.
    seg1_texts = {s: o for o in seg1 for s in texts[o.path]}
    for o in seg1:
        for s in sorted(texts[o.path]):
            if plain[s] in crossings["text"]:
                used["text"].add(plain[s])
            else:
                problems.append("%s keeps %s in the first code segment (KV_CODE_TEXT): not a text in %s" %
                                (os.path.basename(o.path), plain[s], args.list))
    for o in seg2:
        for s in sorted(texts[o.path]):
            problems.append("%s (second segment) keeps %s in a code segment (KV_CODE_TEXT): only the first may" %
                            (os.path.basename(o.path), plain[s]))
    for o in second:
        for s in sorted(o.undef & set(seg1_texts)):
            problems.append("%s (second segment) reads %s, a text of the first code segment" %
                            (os.path.basename(o.path), plain[s]))

    # Callbacks: KV_FAR_CALLBACK(Fn) defines kv_cbtarget_Fn beside Fn and takes the address of
    # kv_cbthunk_Fn, which stands in the other segment.
    targets1 = {s[len(CB_TARGET):] for s in seg1_code if s.startswith(CB_TARGET)}
    targets2 = {s[len(CB_TARGET):] for s in seg2_code if s.startswith(CB_TARGET)}
    wanted = {s[len(CB_THUNK):] for o in seg1 + second for s in o.undef if s.startswith(CB_THUNK)}
    aliases = {}
    # A function defined in another file than the one that hands it over has no kv_cbtarget_
    # alias (the assembler drops an alias of an undefined symbol): the handing file names it.
    for o in seg1 + second:
        for s in o.undef:
            if not s.startswith(CB_THUNK):
                continue
            fn = s[len(CB_THUNK):]
            named = [u for u in o.named - o.undef if plain.get(u) == fn]
            if fn not in targets1 | targets2 and len(named) == 1:
                if named[0] in seg2_code:
                    targets2.add(fn)
                    aliases[fn] = SEG2_PREFIX + named[0]
                elif named[0] in seg1_code:
                    targets1.add(fn)
                    aliases[fn] = named[0]
    for fn in sorted(wanted):
        if fn not in crossings["callback"]:
            problems.append("KV_FAR_CALLBACK(%s) is not a callback in %s" % (fn, args.list))
        elif fn in targets1:
            used["callback"].add(fn)
            s2_thunks[CB_THUNK + fn] = aliases.get(fn, CB_TARGET + fn)
        elif fn in targets2:
            used["callback"].add(fn)
            s1_thunks[CB_THUNK + fn] = aliases.get(fn, SEG2_PREFIX + CB_TARGET + fn)
        else:
            problems.append("KV_FAR_CALLBACK(%s): no function %s is defined" % (fn, fn))
    # Calls out of the second segment: to a copied routine, or through a thunk to a listed one.
    copied = {s for c in copies for s in c.code}
    for o in seg2:
        used["copy"] |= {plain[s] for s in o.undef & copied} & crossings["copy"]
    for o in second:
        for s in sorted(o.undef - seg2_code):
            if s.startswith(CB_THUNK) or s not in seg1_code:
                continue
            name = plain[s]
            if name in crossings["call"]:
                used["call"].add(name)
                renames[s] = SEG2_PREFIX + s
                s2_thunks[SEG2_PREFIX + s] = s
            else:
                problems.append("%s (%s) calls %s of the first segment (%s): not in %s" %
                                (os.path.basename(o.path), "second segment", name,
                                 os.path.basename(seg1_code[s].path), args.list))
    # Calls into the second segment.
    for o in seg1:
        for s in sorted(o.undef):
            if s in seg1_code or s not in seg2_code:
                continue
            name = plain[s]
            if name in crossings["call"]:
                used["call"].add(name)
                s1_thunks[s] = SEG2_PREFIX + s
            else:
                problems.append("%s (first segment) calls %s of the second segment: not in %s" %
                                (os.path.basename(o.path), name, args.list))
    for kind in ("call", "copy", "callback"):
        for name in sorted(crossings[kind] - used[kind]):
            problems.append("%s lists %s %s, which does not cross between the segments" % (args.list, kind, name))
    for name in sorted(crossings["text"] - used["text"]):
        problems.append("%s lists text %s, which no object of the first segment keeps there" % (args.list, name))
    if problems:
        raise Fail("the calls between the code segments do not match the list:\n  " + "\n  ".join(problems))

    os.makedirs(args.out, exist_ok=True)
    mapfile = os.path.join(args.out, "renames.txt")
    with open(mapfile, "w") as f:
        for old, new in sorted(renames.items()):
            f.write("%s %s\n" % (old, new))
    members, seen = [], set()
    for o in second:
        base = os.path.basename(o.path)
        if base in seen:
            raise Fail("two objects of the second segment are named %s" % base)
        seen.add(base)
        dst = os.path.join(args.out, base)
        run([args.objcopy, "--redefine-syms=" + mapfile, "--prefix-alloc-sections=" + SECTION_PREFIX, o.path, dst])
        members.append(dst)
    lib = os.path.join(args.out, "libkvseg2.a")
    if os.path.exists(lib):
        os.remove(lib)
    run([args.ar, "qcs", lib] + members)

    out = ["# Generated by platform/pc/segsplit.py from %s: the thunks of the calls between the" %
           os.path.basename(args.list), "# code segments (platform/pc/farcall.S).", "        .code16"]
    for name, body in sorted(s1_thunks.items()):
        thunk(out, ".text", name, body, "kv_to_seg2")
    for name, body in sorted(s2_thunks.items()):
        thunk(out, SECTION_PREFIX + ".text", name, body, "kv_to_seg1")
    out.append("        .section .note.GNU-stack, \"\", @progbits")
    text = "\n".join(out) + "\n"
    path = os.path.join(args.out, "kvthunks.S")
    if not os.path.exists(path) or open(path).read() != text:
        with open(path, "w") as f:
            f.write(text)


# ---- report -------------------------------------------------------------------------------

def map_sizes(path):
    """(output section, input file) -> bytes, from a GNU ld map."""
    lines = open(path).read().split("\n")
    start = next(i for i, l in enumerate(lines) if l.startswith("Linker script and memory map"))
    sizes, out_sec, pending = {}, None, None
    for line in lines[start + 1:]:
        m = re.match(r"^(\.\S+|/DISCARD/)\s", line + " ")
        if m:
            out_sec = m.group(1)
        if out_sec not in (".text", ".text2", ".data"):
            continue
        m = re.match(r"^ (\.\S+|COMMON)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if m:
            size, obj = int(m.group(2), 16), m.group(3)
        else:
            m = re.match(r"^ (\.\S+|COMMON)$", line)
            if m:
                pending = m.group(1)
                continue
            m = re.match(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if not (m and pending):
                pending = None
                continue
            size, obj = int(m.group(1), 16), m.group(2)
        pending = None
        key = (out_sec, obj.strip())
        sizes[key] = sizes.get(key, 0) + size
    return sizes


def elf_symbols(path, nm):
    syms = {}
    for line in run([nm, "-P", path]).splitlines():
        parts = line.split()
        if len(parts) >= 3:
            syms[parts[0]] = int(parts[2], 16)
    return syms


def module_of(obj):
    """The source file of an input file of the map: an object, or a member of a library."""
    m = re.match(r".*\((.*)\)$", obj)
    return re.sub(r"\.o$", "", os.path.basename(m.group(1) if m else obj))


def stray_sections(path):
    """Output sections with bytes that korvane.ld did not ask for: an input section that none of
    its patterns takes lands in one of these, outside every segment."""
    known = (".text", ".text2", ".data", ".ctors_check")
    stray = []
    for line in open(path):
        m = re.match(r"^(\.\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)", line)
        if m and m.group(1) not in known and not m.group(1).startswith(".debug") and int(m.group(2), 16):
            stray.append(m.group(1))
    return stray


def report(args):
    sizes = map_sizes(args.map)
    stray = stray_sections(args.map)
    if stray:
        raise Fail("%s: sections outside the segments: %s" % (args.map, ", ".join(stray)))
    syms = elf_symbols(args.elf, args.nm)
    rows = {}
    column = {".text": 0, ".text2": 1, ".data": 2}
    for (sec, obj), size in sizes.items():
        if size == 0:
            continue
        mod = "(linker)" if obj.startswith("*") or not obj else module_of(obj)
        rows.setdefault(mod, [0, 0, 0])[column[sec]] += size
    code = [syms["kv_code1_size"], syms["kv_code2_size"]]
    data = syms["kv_data_size"]
    heapbase, stack = syms["_heapbase"], syms["kv_stack_reserve"]
    heap = SEGMENT_SIZE - stack - heapbase

    def num(v):
        return "{:,}".format(v) if v else "-"

    w = max([len(m) for m in rows] + [34])
    lines = ["%s: bytes per source file and segment (the code segments' budget is %s of their 64 KB)" %
             (args.name, "{:,}".format(args.budget)),
             "%-*s %10s %10s %10s" % (w, "file", "code 1", "code 2", "data")]
    for mod in sorted(rows, key=lambda m: (-(rows[m][0] + rows[m][1]), m)):
        c1, c2, d = rows[mod]
        lines.append("%-*s %10s %10s %10s" % (w, mod, num(c1), num(c2), num(d)))
    lines.append("%-*s %10s %10s %10s" % (w, "segment", "{:,}".format(code[0]), "{:,}".format(code[1]),
                                          "{:,}".format(data)))
    lines.append("%-*s %10s %10s" % (w, "left in the budget", "{:,}".format(args.budget - code[0]),
                                     "{:,}".format(args.budget - code[1])))
    lines.append("%-*s %10s %10s" % (w, "free in the 64 KB segment", "{:,}".format(SEGMENT_SIZE - code[0]),
                                     "{:,}".format(SEGMENT_SIZE - code[1])))
    lines.append("data segment: static data %s, heap %s, stack %s (of 65,536)" %
                 ("{:,}".format(heapbase), "{:,}".format(heap), "{:,}".format(stack)))
    lines.append("%-*s %10s" % (w, "heap over its minimum of %s" % "{:,}".format(args.heap_min),
                                "{:,}".format(heap - args.heap_min)))
    module = syms["kv_dgroup_paras"] * 16 + data
    lines.append("load module: %s bytes of the %s that the boot sectors load" %
                 ("{:,}".format(module), "{:,}".format(LOAD_LIMIT)))
    over = [i + 1 for i in range(2) if code[i] > args.budget]
    text = "\n".join(lines)
    why = []
    if over:
        why.append("code segment %s is over its budget of %s bytes" %
                   (" and ".join(str(i) for i in over), "{:,}".format(args.budget)))
    if heap < args.heap_min:
        why.append("the heap of %s bytes is %s below its minimum of %s" %
                   ("{:,}".format(heap), "{:,}".format(args.heap_min - heap), "{:,}".format(args.heap_min)))
    if why:
        print(text, file=sys.stderr)
        raise Fail("; ".join(why))
    print(text)


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("split")
    s.add_argument("--nm", default="nm")
    s.add_argument("--objcopy", default="objcopy")
    s.add_argument("--ar", default="ar")
    s.add_argument("--cxxfilt", default="c++filt")
    s.add_argument("--readelf", default="readelf")
    s.add_argument("--objdump", default="objdump")
    s.add_argument("--no-pointer-calls", nargs="*", default=[])
    s.add_argument("--list", required=True)
    s.add_argument("--out", required=True)
    s.add_argument("--seg2", nargs="*", default=[])
    s.add_argument("--seg1", nargs="*", default=[])
    r = sub.add_parser("report")
    r.add_argument("--nm", default="nm")
    r.add_argument("--map", required=True)
    r.add_argument("--elf", required=True)
    r.add_argument("--name", required=True)
    r.add_argument("--budget", type=int, required=True)
    r.add_argument("--heap-min", type=int, required=True)
    args = p.parse_args()
    try:
        split(args) if args.cmd == "split" else report(args)
    except (Fail, OSError) as e:
        print("segsplit: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
