#!/usr/bin/env bash
# A stop signal ends a long scenario run within a second, with status 130, for SIGINT and
# SIGTERM alike; the run is one that repeats a step many times in every frame.
#   stop_signal_test.sh WOLFHUNT OUTDIR
set -u
wolfhunt=$1 out=$2
rm -rf "$out" && mkdir -p "$out/scenes"
echo '{"objects": [{"name": "A"}]}' >"$out/scenes/s.json"
# 100 runs of each step per frame, for 15 minutes of game time.
step='{"every": 0.001, "until": 900, "probe": ["frame", "time", "/A.position"]}'
echo "{\"scene\": \"s\", \"dt\": 0.1, \"until\": 900, \"steps\": [$step, $step, $step, $step]}" >"$out/long.json"
for sig in INT TERM; do
  WOLFHUNT_ASSETS="$out" "$wolfhunt" run "$out/long.json" --data-dir "$out/data" >/dev/null 2>"$out/err.txt" &
  pid=$!
  sleep 1
  kill -0 $pid 2>/dev/null || { echo "FAILED: the run ended before the signal"; cat "$out/err.txt"; exit 1; }
  kill -$sig $pid
  start=$(date +%s%N)
  while kill -0 $pid 2>/dev/null; do
    [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 1000 ] || { echo "FAILED: SIG$sig did not end the run within a second"; kill -9 $pid; exit 1; }
    sleep 0.02
  done
  wait $pid
  status=$?
  [ $status -eq 130 ] || { echo "FAILED: SIG$sig ended the run with status $status, not 130"; cat "$out/err.txt"; exit 1; }
  echo "SIG$sig: stopped with 130"
done
