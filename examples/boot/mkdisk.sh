#!/bin/sh
# Makes a bootable korvane hard disk or USB stick the way a user does, or makes one that already
# holds a FAT volume and files bootable without wiping it.
#
# A new disk: a partition table with one active FAT16 or FAT32 partition from sector 2048 (or,
# with -w, no table: the volume from sector 0, as a whole formatted stick has it), the volume made
# by mkfs.fat, the shell and a few files copied on with mtools, then our boot code written over
# the disk's: the master boot record's code (bytes 0-439; the disk signature and the partition
# table stay) and the partition boot sector's jump and code (the volume's BPB stays, and on FAT32
# its backup sector gets the same).
#
# An existing disk (-k): the same boot code and KORVANE.EXE, and nothing else: the partition
# table, the BPB and every file stay as they are. The disk must have a partition table whose
# active partition holds a FAT16 or FAT32 volume, or be one such volume from sector 0.
#
# Every check is made before the first write. An image is made beside its name and put in its
# place only when it is whole, so a step that fails leaves no half-made image (and an image that
# was there stays). A device (anything that is not a regular file) is never deleted: the script
# refuses one that is mounted or in use as swap, and asks for "yes" unless -y is given.
set -eu

# mkfs.fat lives in sbin, which a user's PATH often lacks.
PATH=$PATH:/usr/sbin:/sbin
me=$0

usage() {
  cat <<EOF
usage: $me [-F 16|32] [-s MB] [-w] [-y] [-b DIR] IMAGE|DEVICE
       $me -k [-y] [-b DIR] IMAGE|DEVICE

Makes a bootable korvane disk image (or writes a USB stick or hard disk whole).

  -F 16|32  the FAT type (16, the default, or 32; the shell reads FAT32 but does not write it)
  -s MB     the size of a new image in MB, decimal (default 64): FAT16 takes 10 to 4096,
            FAT32 34 to 2097151; a device keeps its own size
  -w        no partition table: the volume starts at sector 0, as on a stick formatted whole
  -k        keep the disk: make a disk that already holds a FAT16 or FAT32 volume with files
            bootable, changing only the boot code and KORVANE.EXE
  -y        do not ask before writing a device
  -b DIR    where KORVANE.EXE, mbr.bin, bootfat16.bin and bootfat32.bin are (default: beside
            the script when it is installed with them, else build/pc/bin)
  --help    this text

It needs mkfs.fat (Debian package dosfstools) and mcopy (mtools).
EOF
}

fail() {
  echo "$me: $*" >&2
  exit 1
}

for a in "$@"; do
  case $a in
    --help) usage; exit 0 ;;
    --) break ;;
  esac
done

root=$(cd "$(dirname "$0")/../.." && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bin=$root/build/pc/bin
[ -r "$here/KORVANE.EXE" ] && bin=$here
fat=16
mb=64
ask=1
whole=0
keep=0
sized=0
while getopts F:s:wkyb:h opt; do
  case $opt in
    F) fat=$OPTARG ;;
    s) mb=$OPTARG; sized=1 ;;
    w) whole=1 ;;
    k) keep=1 ;;
    y) ask=0 ;;
    b) bin=$OPTARG ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { usage >&2; exit 2; }
target=$1
case $fat in
  16|32) ;;
  *) echo "$me: -F takes 16 or 32" >&2; exit 2 ;;
esac
# A size is decimal: leading zeros are no octal mark (010 is ten), and at most 7 digits.
case $mb in
  ''|*[!0-9]*) echo "$me: -s takes a size in MB" >&2; exit 2 ;;
esac
mb=$(printf '%s' "$mb" | sed 's/^0*//')
mb=${mb:-0}
[ ${#mb} -le 7 ] || { echo "$me: -s $mb: a disk holds at most 2097151 MB" >&2; exit 2; }
if [ $keep -eq 1 ] && { [ $sized -eq 1 ] || [ $whole -eq 1 ]; }; then
  echo "$me: -k keeps the disk as it is: -s and -w make a new one" >&2
  exit 2
fi

exe=$bin/KORVANE.EXE
mbr=$bin/mbr.bin
for f in "$exe" "$mbr" "$bin/bootfat16.bin" "$bin/bootfat32.bin"; do
  [ -r "$f" ] || fail "$f is missing (cmake --preset pc && cmake --build --preset pc)"
done
for t in mkfs.fat mcopy mmd; do
  command -v $t >/dev/null 2>&1 || fail "$t is missing (Debian packages dosfstools, mtools)"
done

# Our boot sector loads files up to 128 KB only; a larger one would boot to "Disk error".
size=$(wc -c <"$exe")
[ "$size" -le 131072 ] || fail "$exe is $size bytes; the boot sector loads files up to 128 KB"

# Numbers of the disk, little-endian at a byte offset: le FILE OFFSET BYTES.
le() { od -An -tu"$3" -j "$2" -N "$3" "$1" | tr -d ' \n'; }

# The target: an image file, or a block device with nothing of it in use.
dev=
if [ -e "$target" ] && [ ! -f "$target" ]; then
  [ -b "$target" ] || fail "$target is neither a regular file nor a block device"
  dev=$(readlink -f "$target")
  held=
  command -v lsblk >/dev/null 2>&1 && held=$(lsblk -nro MOUNTPOINT "$dev" 2>/dev/null | tr -d '[:space:]')
  if [ -n "$held" ] || grep -q "^$dev" /proc/mounts /proc/swaps 2>/dev/null; then
    fail "$dev (or a partition of it) is mounted or in use as swap; unmount it first"
  fi
fi
[ $keep -eq 0 ] || [ -e "$target" ] || fail "$target does not exist; -k makes an existing disk bootable"

# Bytes, little-endian, as printf escapes.
byte() { printf "\\$(printf %03o $(($1 & 255)))"; }
le32() { byte $1; byte $(($1 >> 8)); byte $(($1 >> 16)); byte $(($1 >> 24)); }
# Writes standard input at a byte offset of the disk being made.
put() { dd of="$out" bs=1 seek="$1" conv=notrunc status=none; }

# The boot code of a volume whose boot sector is at byte AT: our jump and code over the disk's,
# the BPB between them kept; on FAT32 the backup boot sector gets the same.
write_boot_code() {
  at=$1
  case $fat in
    16) boot=$bin/bootfat16.bin; codeat=62 ;;
    32) boot=$bin/bootfat32.bin; codeat=90 ;;
  esac
  sectors_with_code=$at
  if [ "$fat" = 32 ]; then
    backup=$(le "$out" $((at + 50)) 2)
    if [ "$backup" -gt 0 ]; then sectors_with_code="$at $((at + backup * 512))"; fi
  fi
  for s in $sectors_with_code; do
    dd if="$boot" bs=1 count=3 status=none | put $s
    dd if="$boot" bs=1 skip=$codeat count=$((512 - codeat)) status=none | put $((s + codeat))
  done
}

# Asks before a device is written, unless -y.
confirm() {
  echo "$me: $1"
  if [ $ask -eq 1 ]; then
    printf 'Type yes to go on: '
    read -r answer || answer=
    [ "$answer" = yes ] || fail "nothing written"
  fi
}

export MTOOLS_SKIP_CHECK=1

if [ $keep -eq 1 ]; then
  # What the disk holds, read before anything is written.
  out=$target
  [ "$(le "$out" 510 2)" = 43605 ] || fail "$target has no boot sector or partition table (no AA55h marker in sector 0)"
  # Sector 0 is a volume's boot sector when it has a BPB with a FAT media byte and names no
  # partition (the test Linux and mtools make); otherwise it is a partition table.
  names=0
  sane=1
  for i in 0 1 2 3; do
    e=$((446 + 16 * i))
    st=$(le "$out" $e 1)
    [ "$st" = 0 ] || [ "$st" = 128 ] || sane=0
    if [ "$(le "$out" $((e + 4)) 1)" != 0 ] && [ "$(le "$out" $((e + 8)) 4)" != 0 ] &&
      [ "$(le "$out" $((e + 12)) 4)" != 0 ]; then
      names=1
    fi
  done
  media=$(le "$out" 21 1)
  if { [ $sane -eq 0 ] || [ $names -eq 0 ]; } && { [ "$media" = 240 ] || [ "$media" -ge 248 ]; } &&
    [ "$(le "$out" 11 2)" = 512 ] && [ "$(le "$out" 14 2)" != 0 ] && [ "$(le "$out" 16 1)" != 0 ]; then
    whole=1
    start=0
  else
    [ $sane -eq 1 ] || fail "$target: the partition table has a status byte other than 00h and 80h"
    active=
    for i in 0 1 2 3; do
      e=$((446 + 16 * i))
      if [ "$(le "$out" $e 1)" = 128 ]; then
        [ -z "$active" ] || fail "$target: more than one partition is marked active"
        active=$e
      fi
    done
    if [ -z "$active" ]; then
      [ "$(le "$out" 450 1)" = 238 ] && fail "$target has a GPT partition table; the boot code reads MBR tables only"
      fail "$target: no partition is marked active; mark the FAT one (sfdisk --activate $target N) and run again"
    fi
    case $(le "$out" $((active + 4)) 1) in
      1|4|6|11|12|14) ;;
      *) fail "$target: the active partition is not of a FAT type (01h, 04h, 06h, 0Bh, 0Ch or 0Eh)" ;;
    esac
    start=$(le "$out" $((active + 8)) 4)
    [ "$start" != 0 ] || fail "$target: the active partition starts at sector 0"
  fi
  at=$((start * 512))
  [ "$(le "$out" $((at + 510)) 2)" = 43605 ] || fail "$target: the volume at sector $start has no boot sector"
  [ "$(le "$out" $((at + 11)) 2)" = 512 ] || fail "$target: the volume's sectors are not of 512 bytes"
  spc=$(le "$out" $((at + 13)) 1)
  rsvd=$(le "$out" $((at + 14)) 2)
  nfats=$(le "$out" $((at + 16)) 1)
  rootent=$(le "$out" $((at + 17)) 2)
  tot=$(le "$out" $((at + 19)) 2)
  [ "$tot" != 0 ] || tot=$(le "$out" $((at + 32)) 4)
  spf=$(le "$out" $((at + 22)) 2)
  [ "$spc" != 0 ] && [ "$rsvd" != 0 ] && [ "$nfats" != 0 ] || fail "$target: the volume's BPB is damaged"
  if [ "$spf" = 0 ] && [ "$rootent" = 0 ]; then
    fat=32
  else
    data=$((rsvd + nfats * spf + (rootent * 32 + 511) / 512))
    [ "$tot" -gt "$data" ] || fail "$target: the volume's BPB is damaged"
    clusters=$(((tot - data) / spc))
    [ "$clusters" -ge 4085 ] || fail "$target: the volume is FAT12; the hard-disk boot code loads from FAT16 and FAT32"
    [ "$clusters" -le 65524 ] || fail "$target: the volume's BPB is damaged (FAT16 fields, a FAT32 cluster count)"
    [ "$rootent" -le 2048 ] || fail "$target: the root directory has more than 2048 entries, more than the boot code reads"
    fat=16
  fi
  if [ $whole -eq 1 ] && [ "$(le "$out" 28 4)" != 0 ]; then
    fail "$target: the volume in sector 0 says it starts at sector $(le "$out" 28 4) (hidden sectors), not 0"
  fi
  where="its FAT$fat volume from sector $start"
  [ -z "$dev" ] || confirm "this writes the boot code and KORVANE.EXE to $dev, $where; nothing else changes"
  echo "Copying KORVANE.EXE onto $where..."
  mcopy -o -i "$out@@$at" "$exe" ::KORVANE.EXE || fail "copying KORVANE.EXE failed; no boot code written"
  echo "Writing the boot code..."
  write_boot_code $at
  [ $whole -eq 1 ] || dd if="$mbr" bs=440 count=1 status=none | put 0
  echo "Done: $target boots korvane from $where."
  exit 0
fi

# A new disk: its size, checked against what mkfs.fat makes of the FAT type before anything is
# written. The limits are mkfs.fat's own, for the volume (in KiB) with its default clusters:
# FAT16 from 8208 to 4194004 KiB, FAT32 from 33296 KiB (65525 clusters of one sector). A
# partition table's sector numbers have 32 bits.
start=2048
[ $whole -eq 0 ] || start=0
if [ -n "$dev" ]; then
  bytes=$(blockdev --getsize64 "$dev")
  sectors=$((bytes / 512))
else
  sectors=$((mb * 2048))
fi
[ "$sectors" -le 4294967295 ] || fail "$target is larger than 2 TiB, more than 32-bit sector numbers reach"
count=$((sectors - start))
kib=$((count / 2))
case $fat in
  16) [ $kib -ge 8208 ] || fail "$target is too small for a FAT16 volume: mkfs.fat needs a disk of 10 MB or more"
      [ $kib -le 4194004 ] || fail "$target is too large for a FAT16 volume: at most 4096 MB (use -F 32)" ;;
  32) [ $kib -ge 33296 ] || fail "$target is too small for a FAT32 volume of 65525 clusters: 34 MB or more (use -F 16)" ;;
esac

if [ -n "$dev" ]; then
  confirm "this overwrites the whole of $dev ($((bytes / 1048576)) MB): its partition table and every file on it"
  out=$dev
else
  if [ -e "$target" ]; then
    echo "$me: overwriting the image $target with a new $mb MB disk"
  else
    echo "$me: making the image $target, a $mb MB disk"
  fi
  # Made beside its name, put in its place when whole.
  out=$(mktemp "$target.XXXXXX")
  chmod "$(printf %o $((0666 & ~0$(umask))))" "$out"
fi
work=$(mktemp -d)
made=0
cleanup() {
  rm -rf "$work"
  if [ $made -eq 0 ] && [ -z "$dev" ]; then rm -f "$out"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
if [ -z "$dev" ]; then
  dd if=/dev/zero of="$out" bs=1048576 count=0 seek="$mb" status=none
fi

if [ $whole -eq 0 ]; then
  # A sector's cylinder/head/sector address as a partition entry holds it (255 heads, 63
  # sectors; beyond cylinder 1023 the highest address, as partitioning tools write).
  chs() {
    if [ $1 -ge $((1024 * 255 * 63)) ]; then
      byte 254; byte 255; byte 255
    else
      c=$(($1 / (255 * 63))); h=$(($1 / 63 % 255)); s=$(($1 % 63 + 1))
      byte $h; byte $((s | (c >> 2 & 0xC0))); byte $c
    fi
  }
  case $fat in 16) type=0E ;; 32) type=0C ;; esac
  # The partition table: one active entry, the rest empty, the end marker; a disk signature.
  {
    le32 $(( $(od -An -N4 -tu4 /dev/urandom) ))
    byte 0; byte 0
    byte 128; chs $start; byte $((0x$type)); chs $((start + count - 1)); le32 $start; le32 $count
    dd if=/dev/zero bs=48 count=1 status=none
    byte 0x55; byte 0xAA
  } | put 440
  echo "Formatting the FAT$fat partition (sectors $start to $((start + count - 1)))..."
  mkfs.fat -F "$fat" --offset "$start" -h "$start" -D 0x80 "$out" $kib >/dev/null
else
  echo "Formatting the whole disk as one FAT$fat volume (sectors 0 to $((count - 1)))..."
  mkfs.fat -F "$fat" -h 0 -D 0x80 "$out" $kib >/dev/null
fi

echo "Copying KORVANE.EXE and the demo files..."
printf 'Welcome to korvane.\nThis disk started the shell with no operating system.\nType HELP for the commands.\n' >"$work/README.TXT"
i=1
while [ $i -le 40 ]; do
  printf 'Line %02d of a text long enough to make TYPE pause.\n' $i
  i=$((i + 1))
done >"$work/LONG.TXT"
printf 'Notes kept in a subdirectory.\n' >"$work/NOTES.TXT"
printf 'A second file in the subdirectory.\n' >"$work/TODO.TXT"
vol="$out@@$((start * 512))"
mcopy -i "$vol" "$exe" ::KORVANE.EXE
mcopy -i "$vol" "$work/README.TXT" "$work/LONG.TXT" ::
mmd -i "$vol" ::DOCS
mcopy -i "$vol" "$work/NOTES.TXT" "$work/TODO.TXT" ::DOCS

echo "Writing the boot code..."
at=$((start * 512))
case $fat in 16) fstype="FAT16   "; typeat=54 ;; 32) fstype="FAT32   "; typeat=82 ;; esac
have=$(dd if="$out" bs=1 skip=$((at + typeat)) count=8 status=none)
[ "$have" = "$fstype" ] || fail "the new volume is not marked $fstype; no boot code written"
write_boot_code $at
[ $whole -eq 1 ] || dd if="$mbr" bs=440 count=1 status=none | put 0
[ -n "$dev" ] || mv -f "$out" "$target"
made=1
if [ $whole -eq 1 ]; then
  echo "Done: $target boots korvane from its FAT$fat volume, with no partition table."
else
  echo "Done: $target boots korvane from its FAT$fat partition."
fi
