#!/usr/bin/env bash
# Builds the loaders' fuzz targets (the "fuzz" preset, clang's libFuzzer with ASan+UBSan) and
# runs each for SECONDS (default 60), seeded from the shipped files, with a dictionary of its
# format's keys. The corpus grows in build/fuzz/corpus/TARGET and is kept between runs; a
# finding is written to build/fuzz/findings/TARGET/ and makes the script fail.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     targets: scene controller controller_run asset_tables
#                                             scenario nav_cache save cli
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(scene controller controller_run asset_tables scenario nav_cache save cli)
jobs=${WH_JOBS:-$(nproc)}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target $(printf 'fuzz_%s ' "${targets[@]}")

out=build/fuzz
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  corpus=$out/corpus/$t seeds=$out/seeds/$t findings=$out/findings/$t
  rm -rf "$seeds" && mkdir -p "$corpus" "$seeds" "$findings"
  case $t in
    scene) cp assets/scenes/*.json "$seeds/" ;;
    controller | controller_run) cp assets/controllers/*.json "$seeds/" ;;
    save)
      # A save as the game writes it: its one table, values of both kinds.
      sqlite3 "$seeds/prefs.sqlite3" "CREATE TABLE preferences(key TEXT PRIMARY KEY, kind TEXT NOT NULL, value NOT NULL);
        INSERT INTO preferences VALUES('Count', 'int', 3), ('AudioVolume', 'float', 0.5), ('Skin_2', 'int', 1);" ;;
    cli)
      printf '%s\0' --window 1280x720 --scene Werewolf_gamplay --quit-after 5 >"$seeds/window"
      printf '%s\0' --demo --hunts 3 --ads fill=0.5,latency=0.1-1,consent=required >"$seeds/demo"
      printf '%s\0' run a.json --data-dir=/tmp/x >"$seeds/run"
      printf '%s\0' --screenshot-at 2.5 a.png --report-targets >"$seeds/shots" ;;
    asset_tables)
      { printf '\0'; cat assets/sounds/clips.json; } >"$seeds/clips.json"
      { printf '\1'; cat assets/materials.json; } >"$seeds/materials.json" ;;
    scenario)
      cp tests/scenarios/*.json "$seeds/"
      echo '{"scene": "s", "frames": 3, "steps": [{"at": 0, "probe": ["/A.position", "frame"]},
        {"every": 0.02, "call": "/A:Button.press"}, {"at": 0.02, "expect": {"/B/C.active": true}}]}' \
        >"$seeds/short.json" ;;
    nav_cache) WH_FUZZ_WRITE_SEED="$seeds/mesh.bin" "$out/fuzz/fuzz_nav_cache" ;;
  esac
  dict=$t
  [ "$t" = controller_run ] && dict=controller
  if [ -f "fuzz/dict/$dict.dict" ]; then
    cat fuzz/dict/json.dict "fuzz/dict/$dict.dict" >"$out/$t.dict"
  else
    cp fuzz/dict/json.dict "$out/$t.dict"
  fi
  echo "== fuzz_$t: $seconds s"
  log=$out/$t.log
  if ! "$out/fuzz/fuzz_$t" "$corpus" "$seeds" -dict="$out/$t.dict" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -max_len=262144 -print_final_stats=1 \
      -artifact_prefix="$findings/" >"$log" 2>&1; then
    echo "fuzz_$t: a finding (see $log and $findings/)"
    tail -40 "$log"
    status=1
  fi
  grep -E "^stat::number_of_executed_units|^#[0-9]+ *DONE" "$log" | tail -2 || true
  grep -oE "cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*" "$log" | tail -1 || true
done
exit $status
