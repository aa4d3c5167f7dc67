#!/usr/bin/env bash
# Builds the shell fuzzer with clang (libFuzzer, sanitizers) and runs it for a bounded time.
#   tests/shellfuzz/run.sh [SECONDS]        (default 60; KV_SHELLFUZZ_WORKERS=N for N processes)
# First replays tests/shellfuzz/kept/ (mended faults: any finding fails the run), then fuzzes
# from the kept inputs, the open ones of known/ and a clean script. A finding of a category that
# known/ already holds (known/CATEGORY.bin or CATEGORY--WHICH.bin) is an open fault and does not stop the run; any other
# finding, crash or hang stops it with its input in build/fuzz/shell-artifacts/: cut it down with
# shellfuzz_hunt (host build) and keep it in known/ until it is mended, or mend it.
# Needs: clang, libclang-rt-14-dev (libFuzzer), dosfstools, mtools, cmake, ninja.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
secs=${1:-60}
build=${KV_FUZZ_BUILD:-$root/build/fuzz}
export PATH="$PATH:/usr/sbin:/sbin"

for tool in clang++ mkfs.fat fsck.fat mcopy mmd mattrib cmake ninja; do
  command -v "$tool" >/dev/null || { echo "shellfuzz: $tool is missing" >&2; exit 1; }
done

cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target fuzz_shell

corpus=$build/shell-corpus
seeds=$build/shell-seeds
artifacts=$build/shell-artifacts
rm -rf "$seeds"
mkdir -p "$corpus" "$seeds" "$artifacts"
# A clean script over the 160K floppy: DIR, TYPE, COPY, DEL, ATTRIB, CD, PWD, MD, RD, TIME.
printf '\0\0\0\0\0\0\0\0\0\7\0\0\0\2\1\0\0\5\12\0\0\6\3\1\0\12\5\0\0\16\0\0\0\14\1\14\0\15\1\14\0\17\1\0\0' > "$seeds/clean"
for f in "$here"/kept/*.bin "$here"/known/*.bin; do
  [ -e "$f" ] && cp "$f" "$seeds/"
done

if compgen -G "$here/kept/*.bin" >/dev/null; then
  echo "shellfuzz: replaying mended faults"
  KV_SHELLFUZZ_KNOWN= "$build/fuzz_shell" -runs=1 "$here"/kept/*.bin
fi

# KV_SHELLFUZZ_SEED and KV_SHELLFUZZ_RUNS make a run repeatable (the same inputs in the same
# order from an empty corpus), as CI runs it; the time bound still holds.
extra=()
[ -n "${KV_SHELLFUZZ_SEED:-}" ] && extra+=(-seed="$KV_SHELLFUZZ_SEED")
[ -n "${KV_SHELLFUZZ_RUNS:-}" ] && extra+=(-runs="$KV_SHELLFUZZ_RUNS")
# KV_SHELLFUZZ_WORKERS=N fuzzes in N processes side by side, each for the whole time; a finding
# ends only its own process. KV_SHELLFUZZ_KEEP_GOING=1 with it keeps N processes at work for the
# whole time instead (libFuzzer's fork mode): each finding is kept in the artifacts folder and a
# new process takes the place of the one that found it, so a long run is one run whatever it finds.
if [ -n "${KV_SHELLFUZZ_WORKERS:-}" ]; then
  if [ -n "${KV_SHELLFUZZ_KEEP_GOING:-}" ]; then
    extra+=(-fork="$KV_SHELLFUZZ_WORKERS" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  else
    extra+=(-jobs="$KV_SHELLFUZZ_WORKERS" -workers="$KV_SHELLFUZZ_WORKERS")
  fi
fi
echo "shellfuzz: running for ${secs}s"
KV_SHELLFUZZ_KNOWN="$here/known" "$build/fuzz_shell" "$corpus" "$seeds" "${extra[@]}" \
  -max_total_time="$secs" -max_len=101 -timeout=30 -rss_limit_mb=4096 \
  -artifact_prefix="$artifacts/" -print_final_stats=1
