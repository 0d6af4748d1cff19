#!/usr/bin/env bash
# Static checks over src/ with the compile commands of a build: unused using-declarations,
# namespace aliases and parameters, and includes written twice or of source files. Any finding
# fails. Unused includes have no check in the clang-tidy we have; the compilers' -Wunused-*
# cover unused variables and functions.
#   scripts/tidy.sh [BUILD_DIR]    (build/default unless given; JOBS sets the parallelism,
#                                   TIDY_FILES a regular expression of the files to check)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
checks="-*,misc-unused-using-decls,misc-unused-alias-decls,misc-unused-parameters"
checks+=",readability-duplicate-include,bugprone-suspicious-include"
log="$build/tidy.log"
status=0
run-clang-tidy -p "$build" -j "${JOBS:-6}" -quiet \
  -config="{Checks: '$checks', WarningsAsErrors: '*'}" \
  -header-filter="^$PWD/src/" "${TIDY_FILES:-$PWD/src/}" > "$log" 2>&1 || status=$?
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E "(warning|error): " | sort -u || true)
if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
  echo "$findings"
  echo "tidy: failed (full output in $log)"
  exit 1
fi
echo "tidy: clean"
