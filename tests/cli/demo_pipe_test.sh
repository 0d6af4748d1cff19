#!/usr/bin/env bash
# The demo's event lines reach a pipe as they happen: the first kill is read while the demo is
# still hunting the other fourteen, not when it ends.
#   demo_pipe_test.sh WOLFHUNT OUTDIR
set -u
wolfhunt=$1 out=$2
rm -rf "$out" && mkdir -p "$out/data"
coproc demo { exec env -u DISPLAY -u WAYLAND_DISPLAY "$wolfhunt" --data-dir "$out/data" --hunts 15 2>"$out/stderr.txt"; }
pid=$demo_PID
trap 'kill $pid 2>/dev/null' EXIT
line=""
while read -r -t 120 line <&"${demo[0]}"; do
  case $line in killed*) break ;; esac
done
case $line in
  killed*) ;;
  *) echo "FAILED: no kill line came through the pipe (last: '$line')"; cat "$out/stderr.txt"; exit 1 ;;
esac
# Still hunting: neither gone nor a zombie waiting to be reaped.
state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$pid/status" 2>/dev/null)
if [ -z "$state" ] || [ "$state" = Z ]; then
  echo "FAILED: '$line' came only when the demo had ended: its lines are held back"
  exit 1
fi
echo "demo pipe test: '$line' arrived while the demo was still running"
