#!/usr/bin/env bash
# The real binary in a real window under Xvfb: a few seconds of the level played with the
# keyboard, screenshots checked for size and content, and the wolf's position probed.
#   window_test.sh WOLFHUNT PNG_CHECK SCENARIO OUTDIR
set -u
wolfhunt=$1 png_check=$2 scenario=$3 out=$4
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "SKIPPED: Xvfb or xdotool is not installed (apt-get install xvfb xdotool)"
  exit 77
fi
mkdir -p "$out"
rm -f "$out"/*.png "$out"/probes.txt

# One X server for this test alone: -displayfd picks a free display and tells us which. Its
# own pid, not a search by name: other X servers on this machine are none of ours. -noreset:
# the game's probe for a display connects and leaves before the window opens, and a server
# resetting in between refuses the window.
fifo=$(mktemp -u) && mkfifo "$fifo" || { echo "FAILED: no fifo"; exit 1; }
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
xvfb_pid=$!
read -r -t 20 display <"$fifo" || { echo "FAILED: Xvfb did not start"; kill $xvfb_pid; exit 1; }
rm -f "$fifo"
trap 'kill $xvfb_pid 2>/dev/null' EXIT
export DISPLAY=":$display" SDL_AUDIODRIVER=dummy

"$wolfhunt" --window 800x450 --scenario "$scenario" \
  --screenshot-at 3.5 "$out/level.png" >"$out/probes.txt" 2>"$out/stderr.txt" &
game=$!
# Hold W once the window is there: the wolf walks forward.
for _ in $(seq 1 600); do
  win=$(xdotool search --name '^wolfhunt$' 2>/dev/null | head -n 1)
  [ -n "$win" ] && break
  sleep 0.1
done
if [ -z "${win:-}" ]; then echo "FAILED: no window appeared"; cat "$out/stderr.txt"; exit 1; fi
xdotool windowfocus --sync "$win" 2>/dev/null || true
# Held until the run ends, so that a slow start on a loaded machine still walks.
xdotool keydown --window "$win" w
wait $game
status=$?
xdotool keyup w 2>/dev/null || true
if [ $status -ne 0 ]; then echo "FAILED: wolfhunt exited with $status"; cat "$out/stderr.txt"; exit 1; fi

read -r w h colours < <("$png_check" "$out/level.png") || { echo "FAILED: no screenshot"; exit 1; }
if [ "$w" != 800 ] || [ "$h" != 450 ]; then echo "FAILED: screenshot is ${w}x${h}, not 800x450"; exit 1; fi
if [ "$colours" -lt 50 ]; then echo "FAILED: screenshot has $colours colours: not a drawn scene"; exit 1; fi

# The scenario probes the wolf at the start and at the end.
first=$(grep -m1 '"values"' "$out/probes.txt")
last=$(grep '"values"' "$out/probes.txt" | tail -n 1)
if [ -z "$first" ] || [ "$first" = "$last" ]; then
  echo "FAILED: the wolf did not move"; cat "$out/probes.txt"; exit 1
fi
echo "window test: 800x450 screenshot with $colours colours; wolf moved"
echo "  from $first"
echo "  to   $last"
