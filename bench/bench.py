#!/usr/bin/env python3
"""korvane benchmarks: each shell command against the mtools command a user types for the same work.

Makes its own images in a scratch directory, with mkfs.fat and mcopy, each a hard disk with one
partition:
  - FAT16, text files of 1, 4, 16 and 64 MB and directories of 100 to 16,000 empty files;
  - FAT16, directories of 32,000 and 60,000 empty files;
  - FAT32 (mkfs.fat's own cluster size), text files of 1, 16 and 64 MB and directories of
    1,000 and 16,000 empty files;
  - one FAT16 image for each DEL row (a directory of 1,000 to 8,000 small files) and one for
    each COPY *.* row (1,000 to 4,000 small files, 16,000 and 32,000 empty ones, and an empty
    directory beside them), restored from a pristine copy before every run.
Every image a run changed is restored (or, for COPY of a file, its copy deleted) and synced
before the next run, so that no run pays for writing back another's changes.
Then measures, in one run, each row against its peer on the same image:
  TYPE of a file to a pipe            mtype -i IMG ::FILE         (to a pipe)
  TYPE of a file to a pipe            the floor: floor.c maps the image and writes each run of
                                      the file's sectors with one write call
  COPY of a file inside the image     mcopy -i IMG ::A ::B
  DIR of a directory                  mdir -i IMG ::DIR
  DEL *.* of a directory              mdel -i IMG ::DIR/*.*
  COPY *.* into another directory     mcopy -i IMG ::DIR/*.* ::DST
Each row runs --reps pairs, korvane and peer taken in turn (the order alternating), and reports
the medians of CPU time (user + system of the whole process) and of wall time, and the median of
the per-pair ratios korvane / peer. Both sides are whole processes, start-up and shutdown in;
korvane's empty session (no command line) and `true` are printed beside the table. korvane
syncs the image at exit and mtools does not: the sync is in korvane's times.
The virtual PC's counters (KORVANE_VPC_STATS) give the exact int 13h calls and transfers (read
and write calls) and the sectors moved, per MB of file or per 1000 entries. Peak memory is the
largest resident set: korvane maps its images, so its maximum RSS counts the image pages it
touched; the figure without them comes from /proc/PID/smaps, sampled while korvane waits.
Finally the cost of doubling the work along each series (file size, file count, directory
size): korvane's CPU less its empty session, and its int 13h calls, per doubling (goal x2.3).

--quick runs every row on small images with one pair, as a smoke run. --profile runs one
operation under callgrind (instructions, exact) or, with --profiler perf, under perf.
--only runs the rows of one command alone, --match the rows whose text ("DIR 1000 entries /
mdir") contains a string (the images are made whole all the same). --keep DIR makes the images
in DIR and keeps them; a later run with the same DIR and sizes uses them again.
--readme FILE writes the run's table into FILE between the lines "<!-- bench:begin -->" and
"<!-- bench:end -->".

Usage: bench/bench.py [--build DIR] [--reps N] [--quick] [--keep DIR] [--readme FILE]
                      [--only type|floor|copy|dir|del|copymany] [--match TEXT]
                      [--profile type|copy|dir|del|copymany] [--profiler callgrind|perf]
"""
import argparse
import concurrent.futures
import datetime
import math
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

FULL = dict(type_mb=[1, 4, 16, 64], copy_mb=[1, 4, 16, 64],
            dir_n=[100, 1000, 2000, 4000, 8000, 16000], wide_n=[32000, 60000],
            f32_mb=[1, 16, 64], f32_dir_n=[1000, 16000],
            del_n=[1000, 2000, 4000, 8000], many_n=[1000, 2000, 4000, 16000, 32000])
QUICK = dict(type_mb=[1, 2], copy_mb=[1, 2], dir_n=[100, 250], wide_n=[500],
             f32_mb=[1, 2], f32_dir_n=[250], del_n=[250, 500], many_n=[250, 500])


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


def build_floor(work):
    exe = os.path.join(work, "floor")
    sh(["cc", "-O2", "-o", exe, os.path.join(ROOT, "bench", "floor.c")])
    return exe


# ---- images -----------------------------------------------------------------------------------

class Image:
    """A hard disk image with one partition: its path, mtools' name for the partition, and the
    pristine copy it is restored from, if runs change it."""
    def __init__(self, path, spec):
        self.path, self.spec, self.pristine = path, spec, None

    def keep_pristine(self):
        self.pristine = self.path + ".pristine"
        shutil.copyfile(self.path, self.pristine)

    def sync(self):
        fd = os.open(self.path, os.O_RDWR)
        os.fsync(fd)
        os.close(fd)

    def restore(self):
        shutil.copyfile(self.pristine, self.path)
        self.sync()


def make_disk(path, part_mb, fat_bits, sectors_per_cluster=None):
    """An MBR with one FAT16 or FAT32 partition from sector 2048, formatted by mkfs.fat."""
    sectors = part_mb * 2048
    with open(path, "wb") as f:
        f.truncate((PART_START + sectors) * 512)
    cmd = ["mkfs.fat", "-F", str(fat_bits), f"--offset={PART_START}"]
    if sectors_per_cluster:
        cmd += ["-s", str(sectors_per_cluster)]
    sh(cmd + [path, str(sectors // 2)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mbr = bytearray(512)
    e = 446
    mbr[e] = 0x80
    mbr[e + 4] = 0x06 if fat_bits == 16 else 0x0C
    mbr[e + 8:e + 12] = PART_START.to_bytes(4, "little")
    mbr[e + 12:e + 16] = sectors.to_bytes(4, "little")
    mbr[510:512] = b"\x55\xaa"
    with open(path, "r+b") as f:
        f.write(mbr)
    return Image(path, f"{path}@@{PART_START * 512}")


def put_dir(work, img, name, count, data):
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    for i in range(count):
        with open(os.path.join(d, f"E{i:05d}.TXT"), "wb") as f:
            f.write(data)
    sh(["mcopy", "-s", "-i", img.spec, d, "::/"])
    shutil.rmtree(d)


def put_text(work, img, mb):
    src = os.path.join(work, f"F{mb}M.TXT")
    with open(src, "wb") as f:
        f.write((LINE * (mb * MB // len(LINE) + 1))[:mb * MB])
    sh(["mcopy", "-i", img.spec, src, "::/"])
    os.remove(src)


def files_image(work, name, fat_bits, part_mb, spc, mbs, dirs):
    scratch = os.path.join(work, name + ".d")
    os.makedirs(scratch)
    img = make_disk(os.path.join(work, name + ".img"), part_mb, fat_bits, spc)
    for mb in mbs:
        put_text(scratch, img, mb)
    for n in dirs:
        put_dir(scratch, img, f"D{n}", n, b"")
    os.rmdir(scratch)
    return img


def small_files_image(work, name, n, with_target):
    """Small files of one 2 KB cluster each: room for them (and their copies) and FAT16's
    smallest volume with that cluster size. Past 8,000 files (whose copies would pass FAT16's
    count of clusters), the files are empty."""
    scratch = os.path.join(work, name + ".d")
    os.makedirs(scratch)
    data = SMALL if n <= 8000 else b""
    clusters = n * (2 if with_target else 1) if data else n // 8
    mb = max(16, (clusters * 2048 * 5 // 4) // MB + 4)
    img = make_disk(os.path.join(work, name + ".img"), mb, 16, 4)
    put_dir(scratch, img, f"S{n}", n, data)
    if with_target:
        sh(["mmd", "-i", img.spec, f"::/T{n}"])
    os.rmdir(scratch)
    img.keep_pristine()
    return img


def made_image(work, name):
    """An image that an earlier run with --keep made in WORK, restored if runs change it."""
    img = Image(os.path.join(work, name + ".img"), f"{os.path.join(work, name + '.img')}@@"
                f"{PART_START * 512}")
    if os.path.exists(img.path + ".pristine"):
        img.pristine = img.path + ".pristine"
        img.restore()
    return img


def make_images(work, p):
    """The images, made in parallel; a directory given to --keep that holds a set made with the
    same sizes is used as it is."""
    jobs = {
        "fat16": lambda: files_image(work, "fat16", 16, 240, 8,
                                     sorted(set(p["type_mb"]) | set(p["copy_mb"])), p["dir_n"]),
        "wide": lambda: files_image(work, "wide", 16, 40, 8, [], p["wide_n"]),
        "fat32": lambda: files_image(work, "fat32", 32, 160, None, p["f32_mb"], p["f32_dir_n"]),
    }
    for n in p["del_n"]:
        jobs[f"del{n}"] = lambda n=n: small_files_image(work, f"del{n}", n, False)
    for n in p["many_n"]:
        jobs[f"many{n}"] = lambda n=n: small_files_image(work, f"many{n}", n, True)
    made = os.path.join(work, "made")
    if os.path.exists(made):
        with open(made) as f:
            if f.read() == repr(p):
                return {name: made_image(work, name) for name in jobs}
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        futures = {name: pool.submit(job) for name, job in jobs.items()}
        images = {name: f.result() for name, f in futures.items()}
    for img in images.values():
        if img.pristine:
            img.restore()
    with open(made, "w") as f:
        f.write(repr(p))
    for img in images.values():
        img.sync()
    return images


def file_runs(img, name, size):
    """The runs of sectors holding a file of SIZE bytes, as "OFFSET:LENGTH" (bytes in the
    image): from mshowfat's clusters and the partition's boot sector."""
    out = subprocess.run(["mshowfat", "-i", img.spec, "::/" + name], env=ENV, check=True,
                         capture_output=True, text=True).stdout
    with open(img.path, "rb") as f:
        f.seek(PART_START * 512)
        bs = f.read(512)
    u16 = lambda o: int.from_bytes(bs[o:o + 2], "little")
    u32 = lambda o: int.from_bytes(bs[o:o + 4], "little")
    bps, spc, reserved, fats, root_entries = u16(11), bs[13], u16(14), bs[16], u16(17)
    fat_sectors = u16(22) or u32(36)
    first_data = reserved + fats * fat_sectors + (root_entries * 32 + bps - 1) // bps
    runs = []
    for m in re.finditer(r"<(\d+)(?:-(\d+))?>", out):
        first = int(m.group(1))
        last = int(m.group(2) or first)
        offset = (PART_START + first_data + (first - 2) * spc) * bps
        length = min((last - first + 1) * spc * bps, size)
        runs.append(f"{offset}:{length}")
        size -= length
    if size:
        sys.exit(f"bench: mshowfat gave {name} fewer clusters than its size")
    return runs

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
    """One command and its peer on one image. size counts MB (files) or entries (directories);
    goal is the largest korvane / peer CPU ratio aimed at, or None."""
    def __init__(self, op, what, series, size, unit, lines, keys, peer, peer_name, img,
                 to_pipe=False, undo=None, goal=None):
        self.op, self.what, self.series, self.size, self.unit = op, what, series, size, unit
        self.lines, self.keys, self.peer, self.peer_name = lines, keys, peer, peer_name
        self.img, self.to_pipe, self.undo, self.goal = img, to_pipe, undo, goal
        self.drives = ["--hd0", img.path]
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
        # Every run starts on an image as it was made, with nothing left to write back.
        if row.img.pristine:
            row.img.restore()
        r = fn()
        if row.undo:
            row.undo()
        row.img.sync()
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


def check_floor(row, work):
    """The floor must write the very bytes mtype shows, or its runs are wrong."""
    outs = []
    for argv in (row.peer, ["mtype", "-i", row.img.spec, "::/" + row.file]):
        path = os.path.join(work, "floor.out")
        with open(path, "wb") as f:
            sh(argv, stdout=f)
        with open(path, "rb") as f:
            outs.append(f.read())
    if outs[0] != outs[1]:
        sys.exit(f"bench: the floor's runs of {row.file} do not give the file")


def build_rows(p, images, floor):
    rows = []

    def mdel(img, path):
        return lambda: subprocess.run(["mdel", "-i", img.spec, "::" + path], env=ENV,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def type_rows(img, label, mbs):
        for mb in mbs:
            name = f"F{mb}M.TXT"
            keys = type_keys(mb * MB)
            rows.append(Row("TYPE", f"{mb} MB{label}", "TYPE" + label, mb, "MB",
                            [f"TYPE C:\\{name}"], keys, ["mtype", "-i", img.spec, "::/" + name],
                            "mtype", img, to_pipe=True, goal=0.6 if mb >= 16 else None))
            row = Row("TYPE", f"{mb} MB{label}", "floor" + label, mb, "MB", [f"TYPE C:\\{name}"],
                      keys, [floor, img.path] + file_runs(img, name, mb * MB), "floor", img,
                      to_pipe=True, goal=1.3)
            row.file = name
            rows.append(row)

    def dir_rows(img, label, ns):
        for n in ns:
            goal = 0.3 if n >= 8000 else 0.6 if n >= 1000 else None
            rows.append(Row("DIR", f"{n} entries{label}", "DIR" + label, n, "entries",
                            [f"DIR C:\\D{n}"], b"", ["mdir", "-i", img.spec, f"::/D{n}"], "mdir",
                            img, goal=goal))

    fat16, fat32 = images["fat16"], images["fat32"]
    type_rows(fat16, "", p["type_mb"])
    type_rows(fat32, ", FAT32", p["f32_mb"])
    for mb in p["copy_mb"]:
        name, copy = f"F{mb}M.TXT", f"C{mb}M.TXT"
        goal = 1.0 if mb <= 1 else 0.7 if mb >= 16 else None
        rows.append(Row("COPY", f"{mb} MB file", "COPY", mb, "MB",
                        [f"COPY C:\\{name} C:\\{copy}"], b"",
                        ["mcopy", "-i", fat16.spec, "::/" + name, "::/" + copy], "mcopy", fat16,
                        undo=mdel(fat16, "/" + copy), goal=goal))
    dir_rows(fat16, "", p["dir_n"])
    dir_rows(images["wide"], "", p["wide_n"])
    dir_rows(fat32, ", FAT32", p["f32_dir_n"])
    for n in p["del_n"]:
        img = images[f"del{n}"]
        rows.append(Row("DEL", f"*.* of {n} files", "DEL", n, "entries",
                        [f"DEL C:\\S{n}\\*.*"], b"", ["mdel", "-i", img.spec, f"::/S{n}/*.*"],
                        "mdel", img, goal=0.8))
    for n in p["many_n"]:
        img = images[f"many{n}"]
        rows.append(Row("COPY", f"*.* of {n} files", "COPY*.*", n, "entries",
                        [f"COPY C:\\S{n}\\*.* C:\\T{n}"], b"",
                        ["mcopy", "-i", img.spec, f"::/S{n}/*.*", f"::/T{n}"], "mcopy", img,
                        goal=0.3))
    return rows


# ---- report -----------------------------------------------------------------------------------

def med(xs):
    return statistics.median(xs) if xs else float("nan")


def summarise(r):
    r.kc, r.pc = med([k.cpu for k in r.k]), med([p.cpu for p in r.p])
    r.kw, r.pw = med([k.wall for k in r.k]), med([p.wall for p in r.p])
    r.rc = med([k.cpu / p.cpu for k, p in zip(r.k, r.p) if p.cpu > 0])
    r.rw = med([k.wall / p.wall for k, p in zip(r.k, r.p) if p.wall > 0])
    r.net_cpu = max(r.kc - r.base[0], 0.0)
    r.per = r.size if r.unit == "MB" else r.size / 1000
    r.verdict = "" if r.goal is None else ("ok" if r.rc <= r.goal else "MISSED")


def preamble(rows, true_run):
    lines = ["korvane / peer: medians over pairs run in turn, both sides whole processes "
             "(start-up and shutdown in). For scale, a run of `true`: "
             f"{true_run[0] * 1000:.1f} ms CPU, {true_run[1] * 1000:.1f} ms wall; korvane's "
             "empty session (no command line):"]
    for img, (cpu, wall) in sorted({(os.path.basename(r.img.path), r.base) for r in rows}):
        lines.append(f"  {img}: {cpu * 1000:.1f} ms CPU, {wall * 1000:.1f} ms wall")
    lines.append("korvane syncs the image at exit, mtools does not: the sync is in korvane's "
                 "times.")
    return lines


def report(rows, true_run):
    print("\n".join(preamble(rows, true_run)))
    print()
    hdr = (f"{'op':<5} {'what':<24} {'peer':<6} {'k cpu':>8} {'p cpu':>8} {'k/p cpu':>7} "
           f"{'goal':>5} {'':<6} {'k wall':>8} {'p wall':>8} {'k/p wall':>8} {'calls':>8} "
           f"{'xfers':>8} {'sectors':>8} {'per':>6} {'k MB':>6} {'k+img':>6} {'peer':>6}")
    print(hdr)
    print("-" * len(hdr))
    for r in rows:
        s = r.stats
        goal = f"{r.goal:5.1f}" if r.goal is not None else ""
        print(f"{r.op:<5} {r.what:<24} {r.peer_name:<6} {r.kc * 1000:7.1f}m {r.pc * 1000:7.1f}m "
              f"{r.rc:7.2f} {goal:>5} {r.verdict:<6} {r.kw * 1000:7.1f}m {r.pw * 1000:7.1f}m "
              f"{r.rw:8.2f} {s['calls'] / r.per:8.0f} {s['transfers'] / r.per:8.0f} "
              f"{s['sectors'] / r.per:8.0f} {'/MB' if r.unit == 'MB' else '/1000':>6} "
              f"{r.mem.without_image_kb / 1024:6.1f} {r.mem.hwm_kb / 1024:6.1f} "
              f"{r.peer_kb / 1024:6.1f}")
    print("(times in ms; goal: the largest CPU ratio aimed at; calls = int 13h calls, xfers = "
          "read and write calls, sectors moved, per MB of file or per 1000 entries, exact counts "
          "of the virtual PC; memory in MB: k+img is korvane's peak resident set, which counts "
          "the pages of the image it maps, k MB the same without them, peer the peer's peak "
          "resident set)")


def doublings(rows):
    """Per series, each step to a larger case: korvane's CPU (less its empty session) and int
    13h calls, as factors per doubling of the work."""
    series = {}
    for r in rows:
        series.setdefault(r.series, []).append(r)
    out = []
    for name, rs in series.items():
        if name.startswith("floor"):
            continue
        for a, b in zip(rs, rs[1:]):
            steps = math.log2(b.size / a.size)
            c = (b.stats["calls"] / a.stats["calls"]) ** (1 / steps)
            # Below a millisecond the start-up's noise is larger than the work: calls only.
            t = (b.net_cpu / a.net_cpu) ** (1 / steps) if a.net_cpu >= 0.001 else None
            ok = (t is None or t <= GROWTH_GOAL) and c <= GROWTH_GOAL
            out.append((name, a, b, t, c, ok))
    return out


def growth(rows):
    print()
    print(f"cost of doubling the work (goal at most x{GROWTH_GOAL}): korvane CPU less its empty "
          "session, int 13h calls, per doubling")
    for name, a, b, t, c, ok in doublings(rows):
        time_text = f"time x{t:5.2f}" if t is not None else "time  (< 1 ms)"
        print(f"  {name:<14} {a.size:>6} -> {b.size:<6} {a.unit:<8} {time_text:<14}  "
              f"calls x{c:5.2f}  {'ok' if ok else 'ABOVE GOAL'}")


def markdown(rows, true_run, reps):
    load = os.getloadavg()[0]
    starts = "; ".join(f"{os.path.basename(img)} {cpu * 1000:.1f}"
                       for img, (cpu, wall) in sorted({(r.img.path, r.base) for r in rows}))
    lines = [f"Run of {datetime.date.today()}, {reps} pair{'s' if reps != 1 else ''} a row, load "
             f"{load:.1f} on {os.cpu_count()} cores. Medians over pairs run in turn, both sides "
             f"whole processes (start-up and shutdown in): a run of `true` takes "
             f"{true_run[0] * 1000:.1f} ms of CPU, korvane's empty session (ms of CPU) {starts}. "
             "korvane syncs the image at exit, mtools does not: the sync is in korvane's times. "
             "Goal: the largest CPU ratio aimed at.",
             "",
             "| work | peer | korvane CPU ms | peer CPU ms | CPU ratio | goal | wall ratio | "
             "int 13h calls | sectors moved |",
             "|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        goal = f"{r.goal:.1f} {r.verdict}" if r.goal is not None else ""
        per = "per MB" if r.unit == "MB" else "per 1000 entries"
        lines.append(f"| {r.op} {r.what} | {r.peer_name} | {r.kc * 1000:.1f} | {r.pc * 1000:.1f} "
                     f"| {r.rc:.2f} | {goal} | {r.rw:.2f} | {r.stats['calls'] / r.per:.0f} {per} "
                     f"| {r.stats['sectors'] / r.per:.0f} {per} |")
    lines += ["", f"Cost of doubling the work (goal at most x{GROWTH_GOAL}; korvane's CPU less its "
              "empty session, and its int 13h calls, per doubling; \"< 1 ms\" where the smaller "
              "case is judged by its calls alone):", ""]
    for name, a, b, t, c, ok in doublings(rows):
        time_text = f"x{t:.2f}" if t is not None else "< 1 ms"
        lines.append(f"- {name} {a.size} to {b.size} {a.unit}: CPU {time_text}, calls x{c:.2f}"
                     f"{'' if ok else ' (above the goal)'}")
    return "\n".join(lines)


def write_readme(path, text):
    with open(path) as f:
        old = f.read()
    begin, end = "<!-- bench:begin -->\n", "<!-- bench:end -->"
    if begin not in old or end not in old:
        sys.exit(f"bench: {path} has no lines {begin.strip()} and {end}")
    head, rest = old.split(begin, 1)
    with open(path, "w") as f:
        f.write(head + begin + text + "\n" + end + rest.split(end, 1)[1])


SERIES = {"type": "TYPE", "floor": "floor", "copy": "COPY", "dir": "DIR", "del": "DEL",
          "copymany": "COPY*.*"}


def profile(op, profiler, kv, work, rows):
    row = [r for r in rows if r.series == SERIES[op]][-1]
    if row.img.pristine:
        row.img.restore()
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
    ap.add_argument("--readme", help="write the table into this file between its bench lines")
    ap.add_argument("--only", choices=list(SERIES), help="run the rows of one command alone")
    ap.add_argument("--match", help="run only the rows whose text contains this")
    ap.add_argument("--profile", choices=[s for s in SERIES if s != "floor"],
                    help="run the largest case of one command under a profiler")
    ap.add_argument("--profiler", choices=["callgrind", "perf"], default="callgrind")
    a = ap.parse_args()
    for tool in ("mkfs.fat", "mtype", "mcopy", "mdir", "mdel", "mmd", "mshowfat", "cc",
                 "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is missing (Debian packages mtools, dosfstools, gcc, time)")
    params = QUICK if a.quick else FULL
    reps = a.reps or (1 if a.quick else 5)
    kv = build(os.path.abspath(a.build))
    work = a.keep or tempfile.mkdtemp(prefix="kvbench.")
    os.makedirs(work, exist_ok=True)
    print(f"bench: making the images in {work}", file=sys.stderr)
    floor = build_floor(work)
    images = make_images(work, params)
    rows = build_rows(params, images, floor)
    if a.profile:
        return profile(a.profile, a.profiler, kv, work, rows)
    if a.only:
        rows = [r for r in rows if r.series.split(",")[0] == SERIES[a.only]]
    if a.match:
        rows = [r for r in rows if a.match in f"{r.op} {r.what} / {r.peer_name}"]
    for r in rows:
        if r.peer_name == "floor":
            check_floor(r, work)

    empty = keys_file(work, [], b"")
    bases = {}
    for r in rows:
        if r.img.path not in bases:
            base = [run([kv, "--clock", CLOCK] + r.drives, empty) for _ in range(max(reps, 3))]
            bases[r.img.path] = (med([b.cpu for b in base]), med([b.wall for b in base]))
        r.base = bases[r.img.path]
    trues = [run(["true"]) for _ in range(max(reps, 3))]
    true_run = (med([t.cpu for t in trues]), med([t.wall for t in trues]))
    paths = {img.path for img in images.values()}
    for r in rows:
        print(f"bench: {r.op} {r.what} / {r.peer_name}", file=sys.stderr)
        measure(r, kv, work, reps, paths)
        summarise(r)
    report(rows, true_run)
    growth(rows)
    if a.readme:
        write_readme(a.readme, markdown(rows, true_run, reps))
    if not a.keep:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
