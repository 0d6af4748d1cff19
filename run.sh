#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game. Arguments go to wolfhunt.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
exec ./build/default/wolfhunt "$@"
