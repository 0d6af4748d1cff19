#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./test.sh             the optimised build, the ASan+UBSan build, then the ThreadSanitizer
#                         build (every level scenario and the demo run the ad SDK's thread)
#   ./test.sh PRESET...   only those presets (default, debug, asan, tsan)
# With CI=true, warnings are errors and the loaders' fuzz targets run for 30 s each afterwards
# (scripts/fuzz.sh; a longer run is described in the README).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan)
jobs=$(nproc)
# In CI, warnings are errors.
if [ "${CI:-}" = "true" ]; then export WH_WERROR=ON; fi

for preset in "${presets[@]}"; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # In CI, the static checks for unused declarations run once, on the first build's commands.
  if [ "${CI:-}" = "true" ] && [ "$preset" = "${presets[0]}" ]; then
    echo "== $preset: clang-tidy"
    JOBS="$jobs" bash scripts/tidy.sh "build/$preset"
  fi
  echo "== $preset: test"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # A race fails its test (exit status 66) with both stacks printed.
  export TSAN_OPTIONS=second_deadlock_stack=1
  export SDL_AUDIODRIVER=dummy
  # Caches the game keeps (built navigation meshes) stay inside the build tree.
  export XDG_CACHE_HOME="$PWD/build/$preset/cache"
  ctest --test-dir "build/$preset" --output-on-failure -j "$jobs"
done

if [ "${CI:-}" = "true" ]; then
  echo "== fuzz: the loaders, 30 s each"
  WH_JOBS=$jobs bash scripts/fuzz.sh 30
fi
