#!/usr/bin/env bash
# Fresh machine to running app: install, build, start Priomark AI.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/priomark-ai
