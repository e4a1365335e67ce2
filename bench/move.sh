#!/usr/bin/env bash
# A pointer drop across quadrants in the real app, with generated vaults of 300 and 2,000
# tasks: the time to the board's new order and to the last renumbered file, against one
# task write and the same number of bare write + fsync + rename. Prints the ratio last
# (target: the new order in the first frame after the drop, the writes within 3x).
#
#   bench/move.sh [drops] [sizes...]      (default 5 drops, sizes 300 2000; needs scripts/build.sh)
#
# It runs under a private X server and D-Bus session, with a temporary HOME whose default
# vault folder holds the generated tasks. The work is done by web/bench/move.ts.
set -euo pipefail
cd "$(dirname "$0")/.."
export PRIOMARK_APP="${PRIOMARK_APP:-$PWD/build/priomark-ai}"
[[ -x "$PRIOMARK_APP" ]] || { echo "missing $PRIOMARK_APP: run scripts/build.sh first" >&2; exit 1; }
[[ -d web/node_modules ]] || { echo "missing web/node_modules: run scripts/setup.sh first" >&2; exit 1; }

# The private session's bus reports every service it starts (on both streams); those
# lines are dropped.
cd web
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" \
  node bench/run.mjs bench/move.ts "$@" \
  2> >(sed -u -e '/^dbus-daemon\[/d' -e '/SpiRegistry daemon/d' -e '/^GNOME_KEYRING_CONTROL=/d' >&2) |
  sed -u -e '/SpiRegistry daemon/d' -e '/^GNOME_KEYRING_CONTROL=/d'
