#!/usr/bin/env bash
# Drives the real app through WebKitWebDriver under a private X server and D-Bus session,
# with HOME and the XDG folders in a temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -d web/e2e ]]; then
  echo "no end-to-end tests yet"
  exit 0
fi
export PRIOMARK_APP="$PWD/build/priomark-ai"
export PRIOMARK_ARTIFACTS="${PRIOMARK_ARTIFACTS:-$PWD/build/artifacts}"
mkdir -p "$PRIOMARK_ARTIFACTS"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" \
  node --test --test-concurrency=1 web/e2e/
