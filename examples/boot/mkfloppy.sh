#!/bin/sh
# Makes a bootable korvane demo floppy (1.44 MB, FAT12) the way a user does: a clean image from
# mkfs.fat, the shell and a few files copied on with mtools, then our boot sector installed with
# `bootable`, which keeps the disk's BPB.
#
#   examples/boot/mkfloppy.sh [-f] [OUT.IMG [KORVANE.EXE BOOTSECT.BIN [BOOTABLE]]]
#
# The defaults are those of the presets: build/demo.img from build/pc/bin/KORVANE.EXE and
# build/pc/bin/bootsect.bin, installed with build/release/bin/bootable. Installed in
# share/korvane beside KORVANE.EXE and bootsect.bin, the script takes those, makes korvane.img in
# the current folder and uses the installed bootable. Without a `bootable` program the script
# copies the same byte ranges itself (0-10 and 62-511 of the boot sector file, after checking
# that both name the same file-system type).
#
# It makes image files only: a device, a directory or anything else that is not a regular file
# is refused, and so is an existing image unless -f is given. The image is made beside its name
# and put in its place only when it is whole, so a step that fails leaves what was there.
set -eu

# mkfs.fat lives in sbin, which a user's PATH often lacks.
PATH=$PATH:/usr/sbin:/sbin
me=$0

usage() {
  cat <<EOF
usage: $me [-f] [OUT.IMG [KORVANE.EXE BOOTSECT.BIN [BOOTABLE]]]

Makes a bootable 1.44 MB korvane floppy image with a few demo files.

  -f      overwrite OUT.IMG if it exists
  --help  this text

It writes image files only; put one on a floppy with dd. It needs mkfs.fat (Debian package
dosfstools) and mcopy (mtools).
EOF
}

force=0
case ${1:-} in
  --help|-h) usage; exit 0 ;;
  -f) force=1; shift ;;
  --) shift ;;
  -*) usage >&2; exit 2 ;;
esac
[ $# -le 4 ] || { usage >&2; exit 2; }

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

fail() {
  echo "$me: $*" >&2
  exit 1
}

if [ -e "$img" ] || [ -L "$img" ]; then
  [ -f "$img" ] || fail "$img is not a regular file (a device or a directory?); it makes image files only (write one to a floppy with dd)"
  [ $force -eq 1 ] || fail "$img exists; -f overwrites it"
fi
for f in "$exe" "$boot"; do
  [ -r "$f" ] || fail "$f is missing (cmake --preset pc && cmake --build --preset pc)"
done
for t in mkfs.fat mcopy mmd; do
  command -v $t >/dev/null 2>&1 || fail "$t is missing (Debian packages dosfstools, mtools)"
done
[ -n "$bootable" ] || command -v python3 >/dev/null 2>&1 || fail "neither bootable nor python3 is there to install the boot sector"

# Our boot sector loads files below 128 KB only; a larger one would boot to "Disk error".
size=$(wc -c <"$exe")
if [ "$size" -ge 131072 ]; then
  fail "$exe is $size bytes; the boot sector loads files below 128 KB"
fi

# Made beside its name (mkfs.fat -C wants a name that is not taken), put in its place when whole.
dir=$(dirname "$img")
[ -d "$dir" ] || fail "$dir is not a directory"
work=$(mktemp -d)
new=$work/new.img
made=0
cleanup() {
  rm -rf "$work"
  if [ $made -eq 0 ] && [ -n "${part:-}" ]; then rm -f "$part"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
mkfs.fat -C -F 12 "$new" 1440 >/dev/null

printf 'Welcome to korvane.\nThis floppy started the shell with no operating system.\nType HELP for the commands.\n' >"$work/README.TXT"
i=1
while [ $i -le 40 ]; do
  printf 'Line %02d of a text long enough to make TYPE pause.\n' $i
  i=$((i + 1))
done >"$work/LONG.TXT"
printf 'Notes kept in a subdirectory.\n' >"$work/NOTES.TXT"
printf 'A second file in the subdirectory.\n' >"$work/TODO.TXT"

export MTOOLS_SKIP_CHECK=1
mcopy -i "$new" "$exe" ::KORVANE.EXE
mcopy -i "$new" "$work/README.TXT" "$work/LONG.TXT" ::
mmd -i "$new" ::DOCS
mcopy -i "$new" "$work/NOTES.TXT" "$work/TODO.TXT" ::DOCS

if [ -n "$bootable" ]; then
  out=$(KORVANE_FD0="$new" "$bootable" "$boot" A:) || true
  case $out in
    *"Writing changed boot sector..."*"  OK."*) ;;
    *) printf '%s\n' "$out" >&2; exit 1 ;;
  esac
else
  python3 - "$new" "$boot" <<'PY'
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

# The whole image goes next to its name first, so that a full disk cannot leave half of it there.
part=$(mktemp "$img.XXXXXX")
cp "$new" "$part"
chmod "$(printf %o $((0666 & ~0$(umask))))" "$part"
mv -f "$part" "$img"
made=1
