#!/usr/bin/env bash
# A stop signal ends a long run within a second with the shell's status for it, 128 + the
# signal (130 for SIGINT, 143 for SIGTERM): a scenario run that repeats a step many times in
# every frame, and the headless demo.
#   stop_signal_test.sh WOLFHUNT OUTDIR
set -u
wolfhunt=$1 out=$2
rm -rf "$out" && mkdir -p "$out/scenes"
echo '{"objects": [{"name": "A"}]}' >"$out/scenes/s.json"
# 100 runs of each step per frame, for 15 minutes of game time.
step='{"every": 0.001, "until": 900, "probe": ["frame", "time", "/A.position"]}'
echo "{\"scene\": \"s\", \"dt\": 0.1, \"until\": 900, \"steps\": [$step, $step, $step, $step]}" >"$out/long.json"

# stopped NAME SIGNAL STATUS COMMAND...: starts the command, signals it after a second, and
# checks that it ends within a second with STATUS.
stopped() {
  local name=$1 sig=$2 want=$3
  shift 3
  "$@" >/dev/null 2>"$out/err.txt" &
  local pid=$!
  sleep 1
  kill -0 $pid 2>/dev/null || { echo "FAILED: $name ended before the signal"; cat "$out/err.txt"; exit 1; }
  kill -$sig $pid
  local start
  start=$(date +%s%N)
  while kill -0 $pid 2>/dev/null; do
    [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 1000 ] || { echo "FAILED: SIG$sig did not end $name within a second"; kill -9 $pid; exit 1; }
    sleep 0.02
  done
  wait $pid
  local status=$?
  [ $status -eq "$want" ] || { echo "FAILED: SIG$sig ended $name with status $status, not $want"; cat "$out/err.txt"; exit 1; }
  echo "$name, SIG$sig: stopped with $status"
}

for pair in "INT 130" "TERM 143"; do
  set -- $pair
  WOLFHUNT_ASSETS="$out" stopped "the scenario run" "$1" "$2" "$wolfhunt" run "$out/long.json" --data-dir "$out/data"
  DISPLAY= WAYLAND_DISPLAY= stopped "the demo" "$1" "$2" "$wolfhunt" --demo --hunts 15 --data-dir "$out/demo"
done
