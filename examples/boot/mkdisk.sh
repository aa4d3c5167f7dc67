#!/bin/sh
# Makes a bootable korvane hard disk or USB stick the way a user does: a partition table with one
# active FAT16 or FAT32 partition from sector 2048, the volume made by mkfs.fat, the shell and a
# few files copied on with mtools, then our boot code written over the disk's: the master boot
# record's code (bytes 0-439; the disk signature and the partition table stay) and the partition
# boot sector's jump and code (the volume's BPB stays, and on FAT32 its backup sector gets the
# same).
#
#   examples/boot/mkdisk.sh [-F 16|32] [-s MB] [-y] [-b DIR] IMAGE|DEVICE
#
#   -F   the FAT type (16, the default, or 32; the shell reads FAT32 but does not write it)
#   -s   the size of an image in MB (default 64); a device keeps its own size
#   -y   do not ask before overwriting a device
#   -b   where KORVANE.EXE, mbr.bin, bootfat16.bin and bootfat32.bin are (default: beside the
#        script when it is installed with them in share/korvane, else build/pc/bin)
#
# It says what it will overwrite before it does. A device (anything that is not a regular file)
# is wiped whole: the script refuses one that is mounted or in use as swap, and asks for "yes"
# unless -y is given. It needs mkfs.fat (dosfstools) and mcopy (mtools).
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
fat=16
mb=64
ask=1
here=$(cd "$(dirname "$0")" && pwd)
bin=$root/build/pc/bin
[ -r "$here/KORVANE.EXE" ] && bin=$here
usage() {
  echo "usage: $0 [-F 16|32] [-s MB] [-y] [-b DIR] IMAGE|DEVICE" >&2
  exit 2
}
while getopts F:s:yb: opt; do
  case $opt in
    F) fat=$OPTARG ;;
    s) mb=$OPTARG ;;
    y) ask=0 ;;
    b) bin=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || usage
target=$1
case $fat in
  16) type=0E; boot=$bin/bootfat16.bin; fstype="FAT16   "; codeat=62 ;;
  32) type=0C; boot=$bin/bootfat32.bin; fstype="FAT32   "; codeat=90 ;;
  *) echo "$0: -F takes 16 or 32" >&2; exit 2 ;;
esac
case $mb in
  ''|*[!0-9]*) echo "$0: -s takes a size in MB" >&2; exit 2 ;;
esac
exe=$bin/KORVANE.EXE
mbr=$bin/mbr.bin
for f in "$exe" "$mbr" "$boot"; do
  [ -r "$f" ] || { echo "$0: $f is missing (cmake --preset pc && cmake --build --preset pc)" >&2; exit 1; }
done
for t in mkfs.fat mcopy mmd; do
  command -v $t >/dev/null 2>&1 || { echo "$0: $t is missing (Debian packages dosfstools, mtools)" >&2; exit 1; }
done

# Our boot sector loads files below 128 KB only; a larger one would boot to "Disk error".
size=$(wc -c <"$exe")
if [ "$size" -gt 131072 ]; then
  echo "$0: $exe is $size bytes; the boot sector loads files up to 128 KB" >&2
  exit 1
fi

start=2048                              # the partition's first sector: 1 MB in, as tools align
if [ -e "$target" ] && [ ! -f "$target" ]; then
  # A device: its whole size, and nothing of it may be in use.
  [ -b "$target" ] || { echo "$0: $target is neither a regular file nor a block device" >&2; exit 1; }
  dev=$(readlink -f "$target")
  held=
  command -v lsblk >/dev/null 2>&1 && held=$(lsblk -nro MOUNTPOINT "$dev" 2>/dev/null | tr -d '[:space:]')
  if [ -n "$held" ] || grep -q "^$dev" /proc/mounts /proc/swaps 2>/dev/null; then
    echo "$0: $dev (or a partition of it) is mounted or in use as swap; unmount it first" >&2
    exit 1
  fi
  bytes=$(blockdev --getsize64 "$dev")
  sectors=$((bytes / 512))
else
  sectors=$((mb * 2048))
fi
count=$((sectors - start))
if [ $count -lt 8192 ]; then
  echo "$0: $target is too small for a FAT$fat partition" >&2
  exit 1
fi
if [ -n "${dev:-}" ]; then
  echo "$0: this overwrites the whole of $dev ($((bytes / 1048576)) MB): its partition table and every file on it"
  if [ $ask -eq 1 ]; then
    printf 'Type yes to go on: '
    read -r answer || answer=
    [ "$answer" = yes ] || { echo "$0: nothing written" >&2; exit 1; }
  fi
else
  if [ -e "$target" ]; then
    echo "$0: overwriting the image $target with a new $mb MB disk"
  else
    echo "$0: making the image $target, a $mb MB disk"
  fi
  rm -f "$target"
  dd if=/dev/zero of="$target" bs=1048576 count=0 seek="$mb" status=none
fi

# Bytes, little-endian, as printf escapes.
byte() { printf "\\$(printf %03o $(($1 & 255)))"; }
le32() { byte $1; byte $(($1 >> 8)); byte $(($1 >> 16)); byte $(($1 >> 24)); }
# A sector's cylinder/head/sector address as a partition entry holds it (255 heads, 63 sectors;
# beyond cylinder 1023 the highest address, as partitioning tools write).
chs() {
  if [ $1 -ge $((1024 * 255 * 63)) ]; then
    byte 254; byte 255; byte 255
  else
    c=$(($1 / (255 * 63))); h=$(($1 / 63 % 255)); s=$(($1 % 63 + 1))
    byte $h; byte $((s | (c >> 2 & 0xC0))); byte $c
  fi
}
put() { dd of="$target" bs=1 seek="$1" conv=notrunc status=none; }

# The partition table: one active entry, the rest empty, the end marker; a disk signature.
{
  le32 $(( $(od -An -N4 -tu4 /dev/urandom) ))
  byte 0; byte 0
  byte 128; chs $start; byte $((0x$type)); chs $((start + count - 1)); le32 $start; le32 $count
  dd if=/dev/zero bs=48 count=1 status=none
  byte 0x55; byte 0xAA
} | put 440

echo "Formatting the FAT$fat partition (sectors $start to $((start + count - 1)))..."
mkfs.fat -F "$fat" --offset "$start" -h "$start" -D 0x80 "$target" $((count / 2)) >/dev/null

echo "Copying KORVANE.EXE and the demo files..."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Welcome to korvane.\nThis disk started the shell with no operating system.\nType HELP for the commands.\n' >"$work/README.TXT"
i=1
while [ $i -le 40 ]; do
  printf 'Line %02d of a text long enough to make TYPE pause.\n' $i
  i=$((i + 1))
done >"$work/LONG.TXT"
printf 'Notes kept in a subdirectory.\n' >"$work/NOTES.TXT"
printf 'A second file in the subdirectory.\n' >"$work/TODO.TXT"
export MTOOLS_SKIP_CHECK=1
vol="$target@@$((start * 512))"
mcopy -i "$vol" "$exe" ::KORVANE.EXE
mcopy -i "$vol" "$work/README.TXT" "$work/LONG.TXT" ::
mmd -i "$vol" ::DOCS
mcopy -i "$vol" "$work/NOTES.TXT" "$work/TODO.TXT" ::DOCS

echo "Writing the boot code..."
at=$((start * 512))
have=$(dd if="$target" bs=1 skip=$((at + codeat - 8)) count=8 status=none)
if [ "$have" != "$fstype" ]; then
  echo "$0: the new volume is not marked $fstype; no boot code written" >&2
  exit 1
fi
dd if="$mbr" bs=440 count=1 status=none | put 0
sectors_with_code=$at
if [ "$fat" = 32 ]; then
  backup=$(od -An -j $((at + 50)) -N2 -tu2 "$target" | tr -d ' ')
  [ "$backup" -gt 0 ] && sectors_with_code="$at $((at + backup * 512))"
fi
for s in $sectors_with_code; do
  dd if="$boot" bs=1 count=3 status=none | put $s
  dd if="$boot" bs=1 skip=$codeat count=$((512 - codeat)) status=none | put $((s + codeat))
done
echo "Done: $target boots korvane from its FAT$fat partition."
