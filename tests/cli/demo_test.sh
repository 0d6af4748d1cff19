#!/usr/bin/env bash
# The demo headless for three hunts: the save then says Count 3 with three kill flags set, and
# the next run of the level starts with those animals hidden and their tick images on.
#   demo_test.sh WOLFHUNT OUTDIR
set -u
wolfhunt=$1 out=$2
command -v sqlite3 >/dev/null || { echo "SKIPPED: the sqlite3 tool is not installed"; exit 77; }
rm -rf "$out" && mkdir -p "$out/data"
env -u DISPLAY -u WAYLAND_DISPLAY "$wolfhunt" --data-dir "$out/data" --hunts 3 >"$out/demo.txt" 2>"$out/stderr.txt"
status=$?
cat "$out/demo.txt"
[ $status -eq 0 ] || { echo "FAILED: the demo exited with $status"; cat "$out/stderr.txt"; exit 1; }

db="$out/data/prefs.sqlite3"
count=$(sqlite3 "$db" "select value from preferences where key = 'Count' and kind = 'int'")
flags=$(sqlite3 "$db" "select count(*) from preferences where key like 'Enemy%' and value = 1")
[ "$count" = 3 ] || { echo "FAILED: Count is '$count', not 3"; exit 1; }
[ "$flags" = 3 ] || { echo "FAILED: $flags kill flags are set, not 3"; exit 1; }

# The animals it killed, as it said.
mapfile -t killed < <(sed -n 's/^killed \([^,]*\),.*/\1/p' "$out/demo.txt")
[ ${#killed[@]} -eq 3 ] || { echo "FAILED: the demo reported ${#killed[@]} kills"; exit 1; }
expect=""
for a in "${killed[@]}"; do
  expect+="\"/$a.active\": false, \"/$a:Herbi_enemies.Allow_toggle_image.enabled\": true, "
done
expect+="\"prefs.Count\": 3"
cat >"$out/second_run.json" <<JSON
{"scene": "Werewolf_gamplay", "frames": 2, "steps": [{"at": 0.0167, "expect": {$expect}}]}
JSON
"$wolfhunt" run "$out/second_run.json" --data-dir "$out/data" >/dev/null 2>"$out/second.txt" ||
  { echo "FAILED: the second run"; cat "$out/second.txt"; exit 1; }
echo "demo test: Count 3, kill flags of ${killed[*]} set; hidden with their ticks on at the next start"
