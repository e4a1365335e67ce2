#!/usr/bin/env bash
# Drives the real app through WebKitWebDriver under a private X server and D-Bus session;
# each test file gives the app a temporary HOME with the XDG folders inside it.
# Screenshots land in build/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
export PRIOMARK_APP="${PRIOMARK_APP:-$PWD/build/priomark-ai}"
export PRIOMARK_ARTIFACTS="${PRIOMARK_ARTIFACTS:-$PWD/build/artifacts}"
if [[ ! -x "$PRIOMARK_APP" ]]; then
  echo "no app at $PRIOMARK_APP: run scripts/build.sh first" >&2
  exit 1
fi
mkdir -p "$PRIOMARK_ARTIFACTS"
cd web
# The session has a tray host, as a desktop with a tray does; the tests that need none
# start the app on a bus of their own.
exec dbus-run-session -- sh -c '
  /usr/bin/python3 ../tests/platform/fake_watcher.py &
  gdbus wait --session --timeout 30 org.kde.StatusNotifierWatcher
  exec xvfb-run -a -s "-screen 0 1280x900x24" npx vitest run --config e2e/vitest.config.ts "$@"
' sh "$@"
