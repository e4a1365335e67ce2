#!/usr/bin/env bash
# Opening a generated vault in the real app against the native read of the same vault,
# measured in the same run, alternating, several times each. Prints every time, the
# medians and their ratio (target: at most 2).
#
#   bench/open_vault.sh [repetitions] [tasks]      (default 7 and 5000; needs scripts/build.sh)
#
# It runs under a private X server and D-Bus session (the app is one instance per
# session), with a temporary HOME whose default vault folder holds the generated tasks.
# The work is done by web/bench/open-vault.ts.
set -euo pipefail
cd "$(dirname "$0")/.."
export PRIOMARK_APP="${PRIOMARK_APP:-$PWD/build/priomark-ai}"
export PRIOMARK_COMMAND_HOST="${PRIOMARK_COMMAND_HOST:-$PWD/build/command_host}"
for bin in "$PRIOMARK_APP" "$PRIOMARK_COMMAND_HOST"; do
  [[ -x "$bin" ]] || { echo "missing $bin: run scripts/build.sh first" >&2; exit 1; }
done
[[ -d web/node_modules ]] || { echo "missing web/node_modules: run scripts/setup.sh first" >&2; exit 1; }

# The private session's bus reports every service it starts (on both streams); those
# lines are dropped.
cd web
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" \
  node bench/run.mjs bench/open-vault.ts "$@" \
  2> >(sed -u -e '/^dbus-daemon\[/d' -e '/SpiRegistry daemon/d' -e '/^GNOME_KEYRING_CONTROL=/d' >&2) |
  sed -u -e '/SpiRegistry daemon/d' -e '/^GNOME_KEYRING_CONTROL=/d'
