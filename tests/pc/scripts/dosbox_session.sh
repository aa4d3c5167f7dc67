#!/bin/sh
# Runs DOSBox with the configuration $1 on the X display that xvfb-run gives it and types the
# lines of the file $2 into its window, each followed by Enter, a second apart. Typing starts two
# seconds after the file $3 appears (the autoexec makes it just before it starts the program), at
# most a minute after the start. Exits with DOSBox's status once its autoexec has ended.
#   xvfb-run -a tests/pc/scripts/dosbox_session.sh CONF KEYS READY
set -u
dosbox -conf "$1" -noconsole >/dev/null 2>&1 &
pid=$!
w=$(xdotool search --sync --onlyvisible --class dosbox | head -1)
xdotool windowfocus --sync "$w" 2>/dev/null
i=0
while [ ! -e "$3" ] && [ $i -lt 600 ]; do
  sleep 0.1
  i=$((i + 1))
done
sleep 2
while IFS= read -r line; do
  xdotool type --delay 50 "$line" 2>/dev/null
  xdotool key Return 2>/dev/null
  sleep 1
done <"$2"
wait $pid
