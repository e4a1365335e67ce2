#!/usr/bin/env bash
# Builds the web UI, embeds it, and builds the native app and its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
(cd web && npm run build)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build build
