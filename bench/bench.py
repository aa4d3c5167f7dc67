#!/usr/bin/env python3
"""korvane benchmarks: each shell command against the mtools command a user types for the same work.

Makes its own images in a scratch directory, with mkfs.fat and mcopy:
  - a hard disk with one FAT16 partition holding text files of 8, 16, 32 and 64 MB and
    directories of 1000, 2000, 4000, 8000 and 16000 empty files;
  - a second hard disk with one FAT16 partition holding directories of 1000, 2000 and 4000
    small files (for DEL) and of 1000 and 2000 small files with an empty directory beside each
    (for COPY *.*); it is restored from a pristine copy before every run that changes it.
Then measures, in one run, each row against its direct peer on the same image:
  TYPE of a file to a pipe            mtype -i IMG ::FILE         (to a pipe)
  COPY of a file inside the image     mcopy -i IMG ::A ::B
  DIR of a directory                  mdir -i IMG ::DIR
  DEL *.* of a directory              mdel -i IMG ::DIR/*.*
  COPY *.* into another directory     mcopy -i IMG ::DIR/*.* ::DST
Each row runs --reps pairs, korvane and peer taken in turn (the order alternating), and reports
the medians of CPU time (user + system of the whole process) and of wall time, and the median of
the per-pair ratios korvane / peer. korvane's start-up and shutdown, measured as a run with no
command line, is taken off its times. korvane syncs the image at exit and mtools does not: the
sync is in korvane's wall time.
The virtual PC's counters (KORVANE_VPC_STATS) give the exact int 13h calls and transfers (read
and write calls) and the sectors moved, per MB of file or per 1000 entries. Peak memory is the
largest resident set: korvane maps its images, so its maximum RSS counts the image pages it
touched; the figure without them comes from /proc/PID/smaps, sampled every few milliseconds.
Finally the growth when the work doubles (file size, file count, directory size), whose goal
is at most x2.3.

--quick runs every row on small images with one pair, as a smoke run. --profile runs one
operation under callgrind (instructions, exact) or, with --profiler perf, under perf.

--only runs the rows of one command alone (the images are made whole all the same).

Usage: bench/bench.py [--build DIR] [--reps N] [--quick] [--keep DIR]
                      [--only type|copy|dir|del|copymany]
                      [--profile type|copy|dir|del|copymany] [--profiler callgrind|perf]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLOCK = "2024-05-17 12:34:56"
PART_START = 2048                 # sectors
LINE = b"k" * 190 + b"\n"         # TYPE reads pieces of at most 191 characters
SMALL = b"small file\r\n" * 8     # 96 bytes: one cluster each
MB = 1 << 20
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLSRC="/dev/null")
GROWTH_GOAL = 2.3

FULL = dict(type_mb=[8, 16, 32, 64], copy_mb=[8, 16, 32], dir_n=[1000, 2000, 4000, 8000, 16000],
            del_n=[1000, 2000, 4000], many_n=[1000, 2000], big_mb=240, small_mb=64)
QUICK = dict(type_mb=[1, 2], copy_mb=[1, 2], dir_n=[250, 500], del_n=[250, 500],
             many_n=[250, 500], big_mb=16, small_mb=16)


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, env=ENV, **kw)


def build(build_dir):
    kv = os.path.join(build_dir, "bin", "korvane")
    if build_dir == os.path.join(ROOT, "build", "release"):
        if not os.path.exists(os.path.join(build_dir, "build.ninja")):
            sh(["cmake", "--preset", "release"], cwd=ROOT, stdout=subprocess.DEVNULL)
        sh(["cmake", "--build", build_dir, "--target", "korvane"], cwd=ROOT,
           stdout=subprocess.DEVNULL)
    if not os.path.exists(kv):
        sys.exit(f"bench: {kv} is missing; build the target korvane")
    return kv


# ---- images -----------------------------------------------------------------------------------

def make_disk(path, part_mb, sectors_per_cluster):
    """A hard disk image: an MBR with one FAT16 partition, formatted by mkfs.fat."""
    sectors = part_mb * 2048
    with open(path, "wb") as f:
        f.truncate((PART_START + sectors) * 512)
    sh(["mkfs.fat", "-F", "16", "-s", str(sectors_per_cluster), f"--offset={PART_START}", path,
        str(sectors // 2)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mbr = bytearray(512)
    e = 446
    mbr[e] = 0x80
    mbr[e + 4] = 0x06
    mbr[e + 8:e + 12] = PART_START.to_bytes(4, "little")
    mbr[e + 12:e + 16] = sectors.to_bytes(4, "little")
    mbr[510:512] = b"\x55\xaa"
    with open(path, "r+b") as f:
        f.write(mbr)
    return f"{path}@@{PART_START * 512}"


def put_dir(work, spec, name, count, data):
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    for i in range(count):
        with open(os.path.join(d, f"E{i:05d}.TXT"), "wb") as f:
            f.write(data)
    sh(["mcopy", "-s", "-i", spec, d, "::/"])
    shutil.rmtree(d)


def make_images(work, p):
    big = os.path.join(work, "big.img")
    big_spec = make_disk(big, p["big_mb"], 8)
    for mb in sorted(set(p["type_mb"]) | set(p["copy_mb"])):
        src = os.path.join(work, f"F{mb}M.TXT")
        with open(src, "wb") as f:
            f.write((LINE * (mb * MB // len(LINE) + 1))[:mb * MB])
        sh(["mcopy", "-i", big_spec, src, "::/"])
        os.remove(src)
    for n in p["dir_n"]:
        put_dir(work, big_spec, f"D{n}", n, b"")
    small = os.path.join(work, "small.img")
    small_spec = make_disk(small, p["small_mb"], 4)
    for n in p["del_n"]:
        put_dir(work, small_spec, f"DEL{n}", n, SMALL)
    for n in p["many_n"]:
        put_dir(work, small_spec, f"S{n}", n, SMALL)
        sh(["mmd", "-i", small_spec, f"::/T{n}"])
    pristine = os.path.join(work, "small.pristine")
    shutil.copyfile(small, pristine)
    return big, big_spec, small, small_spec, pristine


# ---- one measured process ---------------------------------------------------------------------

class Run:
    def __init__(self, cpu, wall, stderr=""):
        self.cpu, self.wall, self.stderr = cpu, wall, stderr


def finish(proc, t0, err, argv):
    _, status, ru = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - t0
    proc.returncode = os.waitstatus_to_exitcode(status)
    err.seek(0)
    text = err.read().decode(errors="replace")
    err.close()
    if proc.returncode != 0:
        sys.exit(f"bench: {' '.join(argv)} failed ({proc.returncode}): {text}")
    return Run(ru.ru_utime + ru.ru_stime, wall, text)


def drain(stream):
    while stream.read(1 << 16):
        pass
    stream.close()


def run(argv, stdin_path=None, to_pipe=False, env=ENV):
    """Runs argv to its end: CPU time (user + system) and wall time."""
    err = tempfile.TemporaryFile()
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    t0 = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=stdin, env=env, stderr=err,
                            stdout=subprocess.PIPE if to_pipe else subprocess.DEVNULL)
    if to_pipe:
        drain(proc.stdout)
    r = finish(proc, t0, err, argv)
    if stdin_path:
        stdin.close()
    return r


def resident(pid, images):
    """(peak resident kB, resident kB of the images' mappings now) of a process."""
    with open(f"/proc/{pid}/status") as f:
        hwm = next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))
    image = 0
    in_image = False
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if not head:
                continue
            if "-" in head[0] and not head[0].endswith(":"):
                in_image = len(head) >= 6 and head[5] in images
            elif head[0] == "Rss:" and in_image:
                image += int(head[1])
    return hwm, image


def cpu_ticks_and_state(pid):
    with open(f"/proc/{pid}/stat") as f:
        w = f.read().rsplit(")", 1)[1].split()
    return int(w[11]) + int(w[12]), w[0]


def wait_for_key_read(pid):
    """Returns once the process sleeps reading its (empty) input pipe: by its wait channel, or
    where the kernel does not show one, once it has slept 100 ms without using any CPU."""
    quiet_since, last = None, None
    while True:
        ticks, state = cpu_ticks_and_state(pid)
        try:
            with open(f"/proc/{pid}/wchan") as f:
                wchan = f.read()
        except OSError:
            wchan = "0"
        if state == "S" and "pipe_read" in wchan:
            return
        if state == "S" and wchan in ("", "0") and ticks == last:
            quiet_since = quiet_since or time.perf_counter()
            if time.perf_counter() - quiet_since >= 0.1:
                return
        else:
            quiet_since = None
        last = ticks
        time.sleep(0.001)


def run_held(argv, keys, to_pipe, env, images):
    """Runs korvane with its keys through a pipe held open: once it has done its command lines
    and waits for the next key, its peak resident set (VmHWM) and the resident pages of the
    images it maps are read from /proc; then the input ends and it shuts down. The images' pages
    stay mapped to the end, so the peak less them is the peak without them, or just above."""
    err = tempfile.TemporaryFile()
    t0 = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=subprocess.PIPE, env=env, stderr=err,
                            stdout=subprocess.PIPE if to_pipe else subprocess.DEVNULL)
    drainer = threading.Thread(target=drain, args=(proc.stdout,)) if to_pipe else None
    if drainer:
        drainer.start()
    with open(keys, "rb") as f:
        proc.stdin.write(f.read())
    proc.stdin.flush()
    wait_for_key_read(proc.pid)
    hwm, image = resident(proc.pid, images)
    proc.stdin.close()
    if drainer:
        drainer.join()
    r = finish(proc, t0, err, argv)
    r.hwm_kb, r.without_image_kb = hwm, hwm - image
    return r


def peak_of(argv, to_pipe):
    """The peak resident set of a peer, as GNU time reports it (kB)."""
    out = tempfile.NamedTemporaryFile(delete=False)
    out.close()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + argv, env=ENV, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out.name) as f:
        kb = int(f.read().split()[-1])
    os.remove(out.name)
    return kb


STATS = re.compile(r"korvane: drive \w+: (\d+) sectors read, (\d+) written, (\d+) calls, "
                   r"(\d+) transfers")


def vpc_stats(text):
    """The virtual PC's counters from KORVANE_VPC_STATS lines, summed over the drives."""
    total = dict(calls=0, transfers=0, sectors=0)
    for m in STATS.finditer(text):
        read, written, calls, transfers = map(int, m.groups())
        total["calls"] += calls
        total["transfers"] += transfers
        total["sectors"] += read + written
    if not total["calls"]:
        sys.exit("bench: korvane printed no counters with KORVANE_VPC_STATS set")
    return total


# ---- rows -------------------------------------------------------------------------------------

class Row:
    """One command and its peer. unit_count is MB (files) or entries (directories)."""
    def __init__(self, op, what, series, size, unit, lines, keys, peer, drives, to_pipe=False,
                 prepare=None, undo=None):
        self.op, self.what, self.series, self.size, self.unit = op, what, series, size, unit
        self.lines, self.keys, self.peer, self.drives = lines, keys, peer, drives
        self.to_pipe, self.prepare, self.undo = to_pipe, prepare, undo
        self.k, self.p, self.stats, self.mem, self.peer_kb = [], [], None, None, None


def keys_file(work, lines, keys):
    path = os.path.join(work, "keys")
    with open(path, "wb") as f:
        f.write(b"".join(l.encode() + b"\r" for l in lines) + keys)
    return path


def type_keys(size):
    """TYPE waits for a key after every 23 pieces: a blank answers each pause."""
    pieces = size // len(LINE) + (1 if size % len(LINE) else 0)
    return b" " * (pieces // 23)


def measure(row, kv, work, reps, images):
    argv = [kv, "--clock", CLOCK] + row.drives
    keys = keys_file(work, row.lines, row.keys)

    def around(fn):
        if row.prepare:
            row.prepare()
        r = fn()
        if row.undo:
            row.undo()
        return r

    def k_run():
        return around(lambda: run(argv, keys, row.to_pipe))

    def p_run():
        return around(lambda: run(row.peer, None, row.to_pipe))

    # Untimed: the counters and the memory of each side, and the page cache warmed.
    first = around(lambda: run_held(argv, keys, row.to_pipe, dict(ENV, KORVANE_VPC_STATS="1"),
                                    images))
    row.stats, row.mem = vpc_stats(first.stderr), first
    row.peer_kb = around(lambda: peak_of(row.peer, row.to_pipe))
    for i in range(reps):
        if i % 2 == 0:
            row.k.append(k_run())
            row.p.append(p_run())
        else:
            row.p.append(p_run())
            row.k.append(k_run())


def build_rows(p, kv, work, big, big_spec, small, small_spec, pristine):
    hd_big = ["--hd0", big]
    hd_small = ["--hd0", small]

    def restore():
        shutil.copyfile(pristine, small)

    def mdel(path):
        return lambda: subprocess.run(["mdel", "-i", big_spec, "::" + path], env=ENV,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    rows = []
    for mb in p["type_mb"]:
        name = f"F{mb}M.TXT"
        rows.append(Row("TYPE", f"{mb} MB to a pipe", "TYPE", mb, "MB", [f"TYPE C:\\{name}"],
                        type_keys(mb * MB), ["mtype", "-i", big_spec, "::/" + name], hd_big,
                        to_pipe=True))
    for mb in p["copy_mb"]:
        name, copy = f"F{mb}M.TXT", f"C{mb}M.TXT"
        rows.append(Row("COPY", f"{mb} MB file", "COPY", mb, "MB",
                        [f"COPY C:\\{name} C:\\{copy}"], b"",
                        ["mcopy", "-i", big_spec, "::/" + name, "::/" + copy], hd_big,
                        undo=mdel("/" + copy)))
    for n in p["dir_n"]:
        rows.append(Row("DIR", f"{n} entries", "DIR", n, "entries", [f"DIR C:\\D{n}"], b"",
                        ["mdir", "-i", big_spec, f"::/D{n}"], hd_big))
    for n in p["del_n"]:
        rows.append(Row("DEL", f"*.* of {n} files", "DEL", n, "entries",
                        [f"DEL C:\\DEL{n}\\*.*"], b"",
                        ["mdel", "-i", small_spec, f"::/DEL{n}/*.*"], hd_small, prepare=restore))
    for n in p["many_n"]:
        rows.append(Row("COPY", f"*.* of {n} files", "COPY*.*", n, "entries",
                        [f"COPY C:\\S{n}\\*.* C:\\T{n}"], b"",
                        ["mcopy", "-i", small_spec, f"::/S{n}/*.*", f"::/T{n}"], hd_small,
                        prepare=restore))
    return rows


# ---- report -----------------------------------------------------------------------------------

def med(xs):
    return statistics.median(xs) if xs else float("nan")


def report(rows):
    starts = sorted({(r.drives[1], r.base) for r in rows})
    print("korvane / peer: medians over pairs run in turn. korvane's start-up and shutdown (a run "
          "with no command line) is taken off its times:")
    for img, (cpu, wall) in starts:
        print(f"  {os.path.basename(img)}: {cpu * 1000:.1f} ms CPU, {wall * 1000:.1f} ms wall")
    print("korvane syncs the image at exit, mtools does not: the sync is in korvane's wall time.")
    print()
    hdr = (f"{'op':<5} {'what':<20} {'k cpu':>8} {'peer cpu':>8} {'k/p cpu':>7} {'k wall':>8} "
           f"{'peer wall':>9} {'k/p wall':>8} {'calls':>8} {'xfers':>8} {'sectors':>8} {'per':>8} "
           f"{'k MB':>6} {'k+img':>6} {'peer':>6}")
    print(hdr)
    print("-" * len(hdr))
    for r in rows:
        base_cpu, base_wall = r.base
        kc = [max(k.cpu - base_cpu, 0.0) for k in r.k]
        kw = [max(k.wall - base_wall, 0.0) for k in r.k]
        pc = [p.cpu for p in r.p]
        pw = [p.wall for p in r.p]
        rc = med([a / b for a, b in zip(kc, pc) if b > 0])
        rw = med([a / b for a, b in zip(kw, pw) if b > 0])
        r.net_cpu = med(kc)
        per = r.size if r.unit == "MB" else r.size / 1000
        s = r.stats
        print(f"{r.op:<5} {r.what:<20} {med(kc) * 1000:7.1f}m {med(pc) * 1000:7.1f}m {rc:7.2f} "
              f"{med(kw) * 1000:7.1f}m {med(pw) * 1000:8.1f}m {rw:8.2f} "
              f"{s['calls'] / per:8.0f} {s['transfers'] / per:8.0f} {s['sectors'] / per:8.0f} "
              f"{'/MB' if r.unit == 'MB' else '/1000':>8} "
              f"{r.mem.without_image_kb / 1024:6.1f} {r.mem.hwm_kb / 1024:6.1f} {r.peer_kb / 1024:6.1f}")
    print("(times in ms; calls = int 13h calls, xfers = read and write calls, sectors moved, per MB "
          "of file or per 1000 entries, exact counts of the virtual PC; memory in MB: k+img is "
          "korvane's peak resident set, which counts the pages of the image it maps, k MB the "
          "same without them, peer the peer's peak resident set)")


def growth(rows):
    print()
    print(f"growth when the work doubles (goal at most x{GROWTH_GOAL}): korvane CPU time, "
          "int 13h calls")
    series = {}
    for r in rows:
        series.setdefault(r.series, []).append(r)
    for name, rs in series.items():
        for a, b in zip(rs, rs[1:]):
            if b.size != 2 * a.size:
                continue
            c = b.stats["calls"] / a.stats["calls"] if a.stats["calls"] else float("inf")
            # Below a millisecond the start-up's noise is larger than the work: calls only.
            if a.net_cpu >= 0.001:
                t = b.net_cpu / a.net_cpu
                time_text = f"time x{t:5.2f}"
            else:
                t = 0.0
                time_text = "time  (< 1 ms)"
            verdict = "ok" if t <= GROWTH_GOAL and c <= GROWTH_GOAL else "ABOVE GOAL"
            print(f"  {name:<8} {a.size:>6} -> {b.size:<6} {a.unit:<8} {time_text:<14}  "
                  f"calls x{c:5.2f}  {verdict}")


SERIES = {"type": "TYPE", "copy": "COPY", "dir": "DIR", "del": "DEL", "copymany": "COPY*.*"}


def profile(op, profiler, kv, work, rows):
    row = [r for r in rows if r.series == SERIES[op]][-1]
    if row.prepare:
        row.prepare()
    keys = keys_file(work, row.lines, row.keys)
    cmd = [kv, "--clock", CLOCK] + row.drives
    with open(keys, "rb") as stdin:
        if profiler == "perf":
            if not shutil.which("perf"):
                sys.exit("bench: perf is missing (Debian package linux-perf)")
            out = os.path.join(work, "perf.data")
            subprocess.run(["perf", "record", "-o", out] + cmd, stdin=stdin,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            subprocess.run(["perf", "report", "-i", out, "--no-children", "--stdio"], check=True)
            return 0
        if not shutil.which("valgrind"):
            sys.exit("bench: valgrind is missing (Debian package valgrind)")
        out = os.path.join(work, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + cmd,
                       stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
    subprocess.run(["callgrind_annotate", "--inclusive=no", out], check=True)
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--reps", type=int, help="pairs per row (default 5, 1 with --quick)")
    ap.add_argument("--quick", action="store_true", help="small images and one pair: a smoke run")
    ap.add_argument("--keep", help="make the images in this directory and keep them")
    ap.add_argument("--only", choices=list(SERIES), help="run the rows of one command alone")
    ap.add_argument("--profile", choices=list(SERIES),
                    help="run the largest case of one command under a profiler")
    ap.add_argument("--profiler", choices=["callgrind", "perf"], default="callgrind")
    a = ap.parse_args()
    for tool in ("mkfs.fat", "mtype", "mcopy", "mdir", "mdel", "mmd", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is missing (Debian packages mtools, dosfstools, time)")
    params = QUICK if a.quick else FULL
    reps = a.reps or (1 if a.quick else 5)
    kv = build(os.path.abspath(a.build))
    work = a.keep or tempfile.mkdtemp(prefix="kvbench.")
    os.makedirs(work, exist_ok=True)
    print(f"bench: making the images in {work}", file=sys.stderr)
    images = make_images(work, params)
    big, small = images[0], images[2]
    rows = build_rows(params, kv, work, *images)
    if a.profile:
        return profile(a.profile, a.profiler, kv, work, rows)
    if a.only:
        rows = [r for r in rows if r.series == SERIES[a.only]]

    empty = keys_file(work, [], b"")
    bases = {}
    for r in rows:
        key = tuple(r.drives)
        if key not in bases:
            base = [run([kv, "--clock", CLOCK] + r.drives, empty) for _ in range(max(reps, 3))]
            bases[key] = (med([b.cpu for b in base]), med([b.wall for b in base]))
        r.base = bases[key]
    for r in rows:
        print(f"bench: {r.op} {r.what}", file=sys.stderr)
        measure(r, kv, work, reps, {big, small})
    report(rows)
    growth(rows)
    if not a.keep:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
