#!/bin/sh
# Makes examples/demo.img, the demo floppy of korvane, from the files in examples/demo/:
# a 1.44 MB FAT12 disk labelled KORVANE with a few text files, a read-only file and a
# subdirectory. Needs mkfs.fat (dosfstools) and mtools.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src="$here/demo"
img="${1:-$here/demo.img}"
tmp="$img.tmp"

# One fixed moment for every time stamp (files, the directory, the boot sector), so that the
# image comes out the same on every machine.
export TZ=UTC SOURCE_DATE_EPOCH=1714564800  # 2024-05-01 12:00:00
stage=$(mktemp -d)
trap 'rm -rf "$stage" "$tmp"' EXIT

cp -R "$src/." "$stage"
find "$stage" -type f -exec touch -d '2024-05-01 12:00:00' {} +
rm -f "$tmp"
mkfs.fat -C -F 12 --invariant "$tmp" 1440 >/dev/null

export MTOOLS_SKIP_CHECK=1
# The label through mtools, so that its entry carries the same moment as the files.
mlabel -i "$tmp" ::KORVANE
# Files keep their times (-m); destination names are given in upper case so that no long-name
# entries are made.
mcopy -m -i "$tmp" "$stage/readme.txt" ::README.TXT
mcopy -m -i "$tmp" "$stage/hello.txt" ::HELLO.TXT
mcopy -m -i "$tmp" "$stage/poem.txt" ::POEM.TXT
mcopy -m -i "$tmp" "$stage/rules.txt" ::RULES.TXT
mattrib -i "$tmp" +r ::RULES.TXT
mmd -i "$tmp" ::DOCS
mcopy -m -i "$tmp" "$stage/docs/commands.txt" ::DOCS/COMMANDS.TXT
mcopy -m -i "$tmp" "$stage/docs/notes.txt" ::DOCS/NOTES.TXT

fsck.fat -n "$tmp" >/dev/null
mv "$tmp" "$img"
