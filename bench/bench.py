#!/usr/bin/env python3
"""korvane benchmarks: TYPE, COPY and DIR against mtools and against raw reads of the image.

Makes its own images in a scratch directory:
  - a hard disk with one FAT16 partition of 100 MB holding files of 1, 4, 16 and 32 MB and
    directories of 1000 and 2000 entries;
  - a 1.44 MB FAT12 floppy holding a file of 512 KB.
Then measures, side by side in one run (best of --reps runs each):
  - the limit: dd of the same number of bytes of the image, bs=512 and bs=1M;
  - the peers: mtype of the file, mcopy of the file out of the image and back in, mdir of a
    directory;
  - korvane: TYPE of each file (screen to /dev/null), COPY of each file inside the image, DIR
    of each directory, with the clock frozen;
  - the disk transfers korvane makes for each (int 13h read/write calls and sectors), counted
    by the virtual PC through kv_drive (exact where time is noisy).
It prints a table of times, ratios to the peers and to the limit, transfers per megabyte, and
the growth when the work doubles (16 -> 32 MB, 1000 -> 2000 entries), which must stay within
2 x 1.15.

--profile runs one operation under callgrind (instructions, exact); --profiler perf runs it under
perf instead, which also sees the time spent in the kernel (pread, page faults) and in stalls that
instruction counts miss (a load waiting for narrower stores it overlaps, for one).

Usage: bench/bench.py [--build DIR] [--reps N] [--keep DIR] [--profile type|copy|dir]
                      [--profiler callgrind|perf]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLOCK = "2024-05-17 12:34:56"
PART_START = 2048                 # sectors
PART_SECTORS = 100 * 2048         # 100 MB
FILE_MB = [1, 4, 16, 32]
DIR_ENTRIES = [1000, 2000]
LINE = b"k" * 190 + b"\n"         # TYPE reads pieces of at most 191 characters
MB = 1 << 20
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLSRC="/dev/null")


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, env=ENV, **kw)


def build(build_dir):
    kv = os.path.join(build_dir, "bin", "korvane")
    drive = os.path.join(build_dir, "bin", "kv_drive")
    if build_dir == os.path.join(ROOT, "build", "release"):
        if not os.path.exists(os.path.join(build_dir, "build.ninja")):
            sh(["cmake", "--preset", "release"], cwd=ROOT, stdout=subprocess.DEVNULL)
        sh(["cmake", "--build", build_dir, "--target", "korvane", "kv_drive"], cwd=ROOT,
           stdout=subprocess.DEVNULL)
    for p in (kv, drive):
        if not os.path.exists(p):
            sys.exit(f"bench: {p} is missing; build the targets korvane and kv_drive")
    return kv, drive


def content(size):
    reps = size // len(LINE) + 1
    return (LINE * reps)[:size]


def type_keys(size):
    """TYPE waits for a key after every 23 pieces: answer each pause with a blank."""
    pieces = size // len(LINE) + (1 if size % len(LINE) else 0)
    return b" " * (pieces // 23)


def make_images(work):
    hd = os.path.join(work, "hd0.img")
    with open(hd, "wb") as f:
        f.truncate((PART_START + PART_SECTORS) * 512)
    sh(["mkfs.fat", "-F", "16", "-s", "4", f"--offset={PART_START}", hd,
        str(PART_SECTORS // 2)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mbr = bytearray(512)
    e = 446
    mbr[e] = 0x80
    mbr[e + 4] = 0x06
    mbr[e + 8:e + 12] = PART_START.to_bytes(4, "little")
    mbr[e + 12:e + 16] = PART_SECTORS.to_bytes(4, "little")
    mbr[510:512] = b"\x55\xaa"
    with open(hd, "r+b") as f:
        f.write(mbr)
    spec = f"{hd}@@{PART_START * 512}"
    for mb in FILE_MB:
        src = os.path.join(work, f"F{mb}M.TXT")
        with open(src, "wb") as f:
            f.write(content(mb * MB))
        sh(["mcopy", "-i", spec, src, "::/"])
    for n in DIR_ENTRIES:
        d = os.path.join(work, f"D{n}")
        os.makedirs(d, exist_ok=True)
        for i in range(n):
            open(os.path.join(d, f"E{i:05d}.TXT"), "wb").close()
        sh(["mcopy", "-s", "-i", spec, d, "::/"])
    fd = os.path.join(work, "fd0.img")
    if os.path.exists(fd):  # a kept directory: mkfs.fat -C makes the image only afresh
        os.remove(fd)
    sh(["mkfs.fat", "-F", "12", "-C", fd, "1440"], stdout=subprocess.DEVNULL,
       stderr=subprocess.DEVNULL)
    src = os.path.join(work, "FLOPPY.TXT")
    with open(src, "wb") as f:
        f.write(content(512 * 1024))
    sh(["mcopy", "-i", fd, src, "::/"])
    return hd, spec, fd


def best(fn, reps):
    times = []
    for _ in range(reps):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def korvane_run(kv, drives, lines, keys=b"", out=subprocess.DEVNULL):
    data = b"".join(l.encode() + b"\r" for l in lines) + keys
    subprocess.run([kv, "--clock", CLOCK] + drives, input=data, stdout=out,
                   stderr=subprocess.DEVNULL, check=True)


def counted(drive, drives, lines, keys, work):
    counts = os.path.join(work, "counts")
    data = b"".join(l.encode() + b"\r" for l in lines) + keys
    subprocess.run([drive, "--clock", CLOCK, "--counts", counts] + drives, input=data,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    total = {"reads": 0, "writes": 0, "sectors_read": 0, "sectors_written": 0}
    with open(counts) as f:
        for line in f:
            w = line.split()
            for k, v in zip(w[1::2], w[2::2]):
                if k in total:
                    total[k] += int(v)
    return total


def mdel(spec, path):
    subprocess.run(["mdel", "-i", spec, "::" + path], env=ENV, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def dd(img, offset, size, bs):
    if bs == 512:
        cmd = ["dd", f"if={img}", "of=/dev/null", "bs=512", f"skip={offset // 512}",
               f"count={(size + 511) // 512}", "status=none"]
    else:
        cmd = ["dd", f"if={img}", "of=/dev/null", f"bs={bs}", f"skip={offset}", f"count={size}",
               "iflag=skip_bytes,count_bytes", "status=none"]
    subprocess.run(cmd, check=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--keep", help="make the images in this directory and keep them")
    ap.add_argument("--profile", choices=["type", "copy", "dir"],
                    help="run one korvane operation under a profiler and print its profile")
    ap.add_argument("--profiler", choices=["callgrind", "perf"], default="callgrind")
    a = ap.parse_args()
    for tool in ("mkfs.fat", "mtype", "mcopy", "mdir", "mdel", "dd"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is missing (Debian packages mtools, dosfstools, coreutils)")
    kv, drive = build(os.path.abspath(a.build))
    work = a.keep or tempfile.mkdtemp(prefix="kvbench.")
    os.makedirs(work, exist_ok=True)
    print(f"bench: images in {work}", file=sys.stderr)
    hd, spec, fd = make_images(work)
    hdd = ["--hd0", hd]
    fdd = ["--fd0", fd]

    if a.profile:
        return profile(a.profile, a.profiler, kv, hdd, work)

    rows = []  # (op, what, MB, korvane s, peer s, peer name, dd512 s, dd1M s, transfers)

    def file_rows(drives, disk, name, size, img, off, pspec):
        mb = size / MB
        keys = type_keys(size)
        t_k = best(lambda: korvane_run(kv, drives, [f"TYPE {disk}\\{name}"], keys), a.reps)
        t_p = best(lambda: subprocess.run(["mtype", "-i", pspec, "::/" + name], env=ENV,
                                          stdout=subprocess.DEVNULL, check=True), a.reps)
        t_d1 = best(lambda: dd(img, off, size, 512), a.reps)
        t_d2 = best(lambda: dd(img, off, size, MB), a.reps)
        c = counted(drive, drives, [f"TYPE {disk}\\{name}"], keys, work)
        rows.append(("TYPE", name, mb, t_k, t_p, "mtype", t_d1, t_d2, c))

        copy = "C_" + name
        def k_copy():
            korvane_run(kv, drives, [f"COPY {disk}\\{name} {disk}\\{copy}"])
        def undo():
            mdel(pspec, "/" + copy)
        t_k = min(timed_then(k_copy, undo) for _ in range(a.reps))
        tmp = os.path.join(work, "out.tmp")
        def p_copy():
            subprocess.run(["mcopy", "-o", "-i", pspec, "::/" + name, tmp], env=ENV, check=True)
            subprocess.run(["mcopy", "-o", "-i", pspec, tmp, "::/" + copy], env=ENV, check=True)
        t_p = min(timed_then(p_copy, undo) for _ in range(a.reps))
        c = counted(drive, drives, [f"COPY {disk}\\{name} {disk}\\{copy}"], b"", work)
        undo()
        rows.append(("COPY", name, mb, t_k, t_p, "mcopy", t_d1, t_d2, c))

    off = PART_START * 512
    for mb in FILE_MB:
        file_rows(hdd, "C:", f"F{mb}M.TXT", mb * MB, hd, off, spec)
    file_rows(fdd, "A:", "FLOPPY.TXT", 512 * 1024, fd, 0, fd)
    for n in DIR_ENTRIES:
        t_k = best(lambda: korvane_run(kv, hdd, [f"DIR C:\\D{n}"]), a.reps)
        t_p = best(lambda: subprocess.run(["mdir", "-i", spec, f"::/D{n}"], env=ENV,
                                          stdout=subprocess.DEVNULL, check=True), a.reps)
        c = counted(drive, hdd, [f"DIR C:\\D{n}"], b"", work)
        rows.append(("DIR", f"D{n} ({n} entries)", None, t_k, t_p, "mdir", None, None, c))
    base = best(lambda: korvane_run(kv, hdd, []), a.reps)

    print_table(rows, base)
    ok = print_growth(rows)
    if not a.keep:
        shutil.rmtree(work)
    return 0 if ok else 1


def timed_then(fn, undo):
    t0 = time.perf_counter()
    fn()
    t = time.perf_counter() - t0
    undo()
    return t


def print_table(rows, base):
    print(f"korvane start and shutdown alone: {base * 1000:.1f} ms (included in every korvane time)")
    print()
    hdr = (f"{'op':<5} {'what':<22} {'korvane':>9} {'peer':>9} {'k/peer':>7} "
           f"{'dd 512':>8} {'dd 1M':>8} {'k/dd1M':>7} {'reads':>7} {'writes':>7} "
           f"{'xfer/MB':>8} {'sect/MB':>8}")
    print(hdr)
    print("-" * len(hdr))
    for op, what, mb, tk, tp, peer, d1, d2, c in rows:
        xfers = c["reads"] + c["writes"]
        sect = c["sectors_read"] + c["sectors_written"]
        per = f"{xfers / mb:8.1f}" if mb else f"{'':>8}"
        sper = f"{sect / mb:8.1f}" if mb else f"{'':>8}"
        dds = f"{d1 * 1000:7.1f}m {d2 * 1000:7.1f}m {tk / d2:7.1f}" if d2 else f"{'':>8} {'':>8} {'':>7}"
        print(f"{op:<5} {what:<22} {tk * 1000:8.1f}m {tp * 1000:8.1f}m {tk / tp:7.2f} {dds} "
              f"{c['reads']:7d} {c['writes']:7d} {per} {sper}")
    print("(times in ms, best of the runs; peer = mtype / mcopy out and back in / mdir)")


def print_growth(rows):
    ok = True
    print()
    print("growth when the work doubles (limit 2.30):")
    def find(op, what):
        return next(r for r in rows if r[0] == op and r[1].startswith(what))
    for op, small, big in (("TYPE", "F16M", "F32M"), ("COPY", "F16M", "F32M"),
                           ("DIR", "D1000", "D2000")):
        a, b = find(op, small), find(op, big)
        tx = lambda r: r[8]["reads"] + r[8]["writes"]
        t_ratio = b[3] / a[3]
        x_ratio = tx(b) / tx(a) if tx(a) else float("inf")
        verdict = "ok" if t_ratio <= 2.3 and x_ratio <= 2.3 else "TOO STEEP"
        ok = ok and verdict == "ok"
        print(f"  {op:<5} {small} -> {big}: time x{t_ratio:.2f}, transfers x{x_ratio:.2f}  {verdict}")
    return ok


def profile(op, profiler, kv, hdd, work):
    lines = {"type": ["TYPE C:\\F4M.TXT"], "copy": ["COPY C:\\F4M.TXT C:\\C_F4M.TXT"],
             "dir": ["DIR C:\\D2000"]}[op]
    keys = type_keys(4 * MB) if op == "type" else b""
    data = b"".join(l.encode() + b"\r" for l in lines) + keys
    run = [kv, "--clock", CLOCK] + hdd
    if profiler == "perf":
        if not shutil.which("perf"):
            sys.exit("bench: perf is missing (Debian package linux-perf)")
        out = os.path.join(work, "perf.data")
        subprocess.run(["perf", "record", "-o", out] + run, input=data,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        subprocess.run(["perf", "report", "-i", out, "--no-children", "--stdio"], check=True)
        return 0
    if not shutil.which("valgrind"):
        sys.exit("bench: valgrind is missing (Debian package valgrind)")
    out = os.path.join(work, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + run,
                   input=data, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    subprocess.run(["callgrind_annotate", "--inclusive=no", out], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
