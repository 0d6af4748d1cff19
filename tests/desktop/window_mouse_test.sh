#!/usr/bin/env bash
# The mouse and keyboard in a real window under Xvfb, with real events from xdotool: Escape
# pauses; clicks on the pause panel's Rain and Resume buttons reach the UI and never bite; F
# bites; a drag with the right button held turns the camera; a click on the open world bites.
# Bites are counted by the wolf's attack log lines.
#   window_mouse_test.sh WOLFHUNT SCENARIO OUTDIR
set -u
wolfhunt=$1 scenario=$2 out=$3
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "SKIPPED: Xvfb or xdotool is not installed (apt-get install xvfb xdotool)"
  exit 77
fi
mkdir -p "$out"
rm -f "$out"/probes.txt "$out"/stderr.txt

# One X server for this test alone: -displayfd picks a free display and tells us which. Its
# own pid, not a search by name: other X servers on this machine are none of ours. -noreset:
# the game's probe for a display connects and leaves before the window opens, and a server
# resetting in between refuses the window.
fifo=$(mktemp -u) && mkfifo "$fifo" || { echo "FAILED: no fifo"; exit 1; }
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
xvfb_pid=$!
read -r -t 20 display <"$fifo" || { echo "FAILED: Xvfb did not start"; kill $xvfb_pid; exit 1; }
rm -f "$fifo"
export DISPLAY=":$display" SDL_AUDIODRIVER=dummy
"$wolfhunt" --window 960x540 --scenario "$scenario" >"$out/probes.txt" 2>"$out/stderr.txt" &
game=$!
trap 'kill $game 2>/dev/null; kill $xvfb_pid 2>/dev/null' EXIT

fail() { echo "FAILED: $*"; tail -n 5 "$out/stderr.txt"; exit 1; }
bites() { grep -c 'enetred_into' "$out/stderr.txt"; }
# The last probe (the game prints one every quarter second of game time) read as Python
# values: `probed 'v["input.cursorLocked"] is False'`.
probed() {
  python3 - "$1" "$out/probes.txt" <<'PY'
import json, sys
lines = [l for l in open(sys.argv[2]) if '"values"' in l]
try:
    v = json.loads(lines[-1])["values"]
except (IndexError, ValueError):
    sys.exit(1)
sys.exit(0 if eval(sys.argv[1]) else 1)
PY
}
# Waits, up to 20 s, for a condition (the game may run slowly on a loaded machine).
wait_for() {
  for _ in $(seq 1 200); do eval "$1" && return 0; sleep 0.1; done
  return 1
}
for _ in $(seq 1 600); do
  win=$(xdotool search --name '^wolfhunt$' 2>/dev/null | head -n 1)
  [ -n "$win" ] && probed 'True' && break
  sleep 0.1
done
[ -n "${win:-}" ] || fail "no window appeared"
xdotool windowfocus --sync "$win" 2>/dev/null || true
wait_for "probed 'not v[\"input.cursorLocked\"]'" || fail "the cursor was captured at the start"

# Pause, then the panel's buttons (at 960x540: Rain at 240,374, Resume at 248,306), once the
# ad break's loading panel has gone.
xdotool key --window "$win" Escape
wait_for "probed 'v[\"/HUD/Panels/pause_panel.active\"] and not v[\"/HUD/Panels/AdLoadingPanel.active\"]'" ||
  fail "Escape did not pause"
xdotool mousemove --window "$win" 240 374 click 1
wait_for "probed 'v[\"/Weather/Rain:ParticleSystem.isPlaying\"]'" || fail "the Rain button did not start the rain"
xdotool mousemove --window "$win" 248 306 click 1
wait_for "probed 'not v[\"/HUD/Panels/pause_panel.active\"]'" || fail "Resume did not close the pause panel"
sleep 0.5
[ "$(bites)" -eq 0 ] || fail "a click on a button bit"

xdotool key --window "$win" f
wait_for '[ "$(bites)" -ge 1 ]' || fail "F did not bite"

# Look: hold the right button and drag to the right.
xdotool mousemove --window "$win" 600 300 mousedown 3
for _ in $(seq 1 20); do xdotool mousemove_relative -- 10 0; sleep 0.02; done
xdotool mouseup 3
wait_for "probed 'abs(v[\"/Wolf/CameraTarget.rotation.y\"]) > 5'" || fail "the right-button drag did not turn the camera"
wait_for "probed 'not v[\"input.cursorLocked\"]'" || fail "the cursor stayed captured after the look"

# A click on the open world bites, once the first bite's one-second lock is over: clicked
# again until it does, in case the lock still held. The point is right of the top centre,
# where the pause's ad break may still put up the medium rectangle after Resume (300x250 at
# 330..630), and below the reward card.
for _ in $(seq 1 20); do
  xdotool mousemove --window "$win" 700 220 click 1
  wait_for '[ "$(bites)" -ge 2 ]' && break
done
[ "$(bites)" -ge 2 ] || fail "a click on the open world did not bite"
sleep 1
[ "$(bites)" -eq 2 ] || fail "$(bites) bites, not 2"

kill -TERM $game
wait $game
echo "window mouse test: buttons reached the UI without biting; F and a world click bit; the right button looked"
grep '"values"' "$out/probes.txt" | tail -n 1
