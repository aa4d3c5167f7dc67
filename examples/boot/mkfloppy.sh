#!/bin/sh
# Makes a bootable korvane demo floppy (1.44 MB, FAT12) the way a user does: a clean image from
# mkfs.fat, the shell and a few files copied on with mtools, then our boot sector installed with
# `bootable`, which keeps the disk's BPB.
#
#   examples/boot/mkfloppy.sh [OUT.IMG [KORVANE.EXE BOOTSECT.BIN [BOOTABLE]]]
#
# The defaults are those of the presets: build/demo.img from build/pc/bin/KORVANE.EXE and
# build/pc/bin/bootsect.bin, installed with build/release/bin/bootable. Installed in
# share/korvane beside KORVANE.EXE and bootsect.bin, the script takes those, makes korvane.img in
# the current folder and uses the installed bootable. Without a `bootable` program the script
# copies the same byte ranges itself (0-10 and 62-511 of the boot sector file, after
# checking that both name the same file-system type).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
if [ -r "$here/KORVANE.EXE" ] && [ -r "$here/bootsect.bin" ]; then
  img=${1:-korvane.img}
  exe=${2:-$here/KORVANE.EXE}
  boot=${3:-$here/bootsect.bin}
  built=$here/../../bin/bootable
else
  root=$(cd "$here/../.." && pwd)
  img=${1:-$root/build/demo.img}
  exe=${2:-$root/build/pc/bin/KORVANE.EXE}
  boot=${3:-$root/build/pc/bin/bootsect.bin}
  built=$root/build/release/bin/bootable
fi
bootable=${4:-}
if [ $# -lt 4 ] && [ -x "$built" ]; then
  bootable=$built
fi
for f in "$exe" "$boot"; do
  [ -r "$f" ] || { echo "$0: $f is missing (cmake --preset pc && cmake --build --preset pc)" >&2; exit 1; }
done

# Our boot sector loads files below 128 KB only; a larger one would boot to "Disk error".
size=$(wc -c <"$exe")
if [ "$size" -ge 131072 ]; then
  echo "$0: $exe is $size bytes; the boot sector loads files below 128 KB" >&2
  exit 1
fi

rm -f "$img"
mkfs.fat -C -F 12 "$img" 1440 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Welcome to korvane.\nThis floppy started the shell with no operating system.\nType HELP for the commands.\n' >"$work/README.TXT"
i=1
while [ $i -le 40 ]; do
  printf 'Line %02d of a text long enough to make TYPE pause.\n' $i
  i=$((i + 1))
done >"$work/LONG.TXT"
printf 'Notes kept in a subdirectory.\n' >"$work/NOTES.TXT"
printf 'A second file in the subdirectory.\n' >"$work/TODO.TXT"

export MTOOLS_SKIP_CHECK=1
mcopy -i "$img" "$exe" ::KORVANE.EXE
mcopy -i "$img" "$work/README.TXT" "$work/LONG.TXT" ::
mmd -i "$img" ::DOCS
mcopy -i "$img" "$work/NOTES.TXT" "$work/TODO.TXT" ::DOCS

if [ -n "$bootable" ]; then
  out=$(KORVANE_FD0="$img" "$bootable" "$boot" A:)
  case $out in
    *"Writing changed boot sector..."*"  OK."*) ;;
    *) printf '%s\n' "$out" >&2; exit 1 ;;
  esac
else
  python3 - "$img" "$boot" <<'PY'
import sys
img, boot = sys.argv[1], sys.argv[2]
new = open(boot, "rb").read(512).ljust(512, b"\0")
with open(img, "r+b") as f:
    old = bytearray(f.read(512))
    if old[54:62] != new[54:62]:
        sys.exit("FAT types don't match")
    for lo, hi in ((0, 11), (62, 512)):
        old[lo:hi] = new[lo:hi]
    f.seek(0)
    f.write(old)
PY
fi
