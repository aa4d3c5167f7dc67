#!/usr/bin/env bash
# Builds the image fuzzer with clang and runs it for a bounded time.
#   tests/fuzz/run.sh [SECONDS]        (default 60)
# First replays every kept input in tests/fuzz/crashes/ (earlier crashes, hangs and leaks);
# then fuzzes from seeds made by mkfs.fat and mtools (FAT12, FAT16, FAT32, and a partitioned
# hard disk). A new crash is written to tests/fuzz/crashes/ and the script fails: commit that
# file and the robustness tier replays it from then on (test robustness_fuzz_replay).
# Needs: clang, libclang-rt-14-dev (libFuzzer), dosfstools, mtools, python3, cmake, ninja.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
secs=${1:-60}
build=${KV_FUZZ_BUILD:-$root/build/fuzz}

for tool in clang++ mkfs.fat mcopy mmd python3 cmake ninja; do
  command -v "$tool" >/dev/null || { echo "fuzz: $tool is missing" >&2; exit 1; }
done

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target fuzz_image

seeds=$build/seeds
corpus=$build/corpus
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$here/crashes"
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'hello\n' > "$tmp/SMALL.TXT"
head -c 3000 /dev/zero | tr '\0' 'x' > "$tmp/MULTI.TXT"
printf 'long\n' > "$tmp/A long name.txt"

fill() {  # fill IMAGE-SPEC
  mcopy -i "$1" "$tmp/SMALL.TXT" "$tmp/MULTI.TXT" "$tmp/A long name.txt" ::/
  mmd -i "$1" ::/SUB ::/SUB/DEEP
  mcopy -i "$1" "$tmp/SMALL.TXT" ::/SUB/IN.TXT
}
seed() {  # seed NAME KEEP-BYTES FILE
  head -c "$2" "$3" > "$seeds/$1"
}

mkfs.fat -F 12 -C "$tmp/f12.img" 160 >/dev/null
fill "$tmp/f12.img"
seed fat12 49152 "$tmp/f12.img"
mkfs.fat -F 16 -s 1 -C "$tmp/f16.img" 2200 >/dev/null 2>&1
fill "$tmp/f16.img"
seed fat16 98304 "$tmp/f16.img"
mkfs.fat -F 32 -s 1 -C "$tmp/f32.img" 34000 >/dev/null 2>&1
fill "$tmp/f32.img"
seed fat32 573440 "$tmp/f32.img"

# A hard disk: a FAT12 primary volume at 63 and an extended partition at 400 with one logical
# FAT12 volume, 160 KiB each.
truncate -s $(( (400 + 63 + 320) * 512 )) "$tmp/hd.img"
mkfs.fat -F 12 --offset=63 "$tmp/hd.img" 160 >/dev/null 2>&1
mkfs.fat -F 12 --offset=463 "$tmp/hd.img" 160 >/dev/null 2>&1
fill "$tmp/hd.img@@$((63 * 512))"
python3 - "$tmp/hd.img" <<'PY'
import sys
def entry(status, ptype, start, count):
    return bytes([status, 0xFE, 0xFF, 0xFF, ptype, 0xFE, 0xFF, 0xFF]) + \
        start.to_bytes(4, "little") + count.to_bytes(4, "little")
with open(sys.argv[1], "r+b") as f:
    f.seek(446)
    f.write(entry(0x80, 0x01, 63, 320) + entry(0, 0x05, 400, 383))
    f.seek(510); f.write(b"\x55\xaa")
    f.seek(400 * 512 + 446)
    f.write(entry(0, 0x01, 63, 320))
    f.seek(400 * 512 + 510); f.write(b"\x55\xaa")
PY
seed hd 262144 "$tmp/hd.img"

if compgen -G "$here/crashes/*" >/dev/null; then
  echo "fuzz: replaying kept inputs"
  "$build/fuzz_image" -runs=1 "$here"/crashes/*
fi

echo "fuzz: running for ${secs}s"
"$build/fuzz_image" "$corpus" "$seeds" \
  -max_total_time="$secs" -max_len=2097152 -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$here/crashes/" -print_final_stats=1
