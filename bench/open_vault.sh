#!/usr/bin/env bash
# Opening a task folder in the real app: from page start to painted board on an empty
# folder and on generated folders of 5,000 and 20,000 tasks, against the bare parallel read
# + SHA-256 of the same files (the floor of build/vault_io_bench), in one run. The sizes
# take turns in each round; the folder part of a size is the median of the rounds'
# differences between its time and the empty folder's. The last line gives it against the
# floor (target: at most 6x at both sizes).
#
#   bench/open_vault.sh [repetitions]      (default 5; needs scripts/build.sh)
#
# It runs under a private X server and D-Bus session (the app is one instance per
# session), with a temporary HOME per size whose default vault folder holds the tasks.
# The work is done by web/bench/open-vault.ts (bench/vault_memory.sh runs another module
# the same way).
set -euo pipefail
cd "$(dirname "$0")/.."
export PRIOMARK_APP="${PRIOMARK_APP:-$PWD/build/priomark-ai}"
export PRIOMARK_COMMAND_HOST="${PRIOMARK_COMMAND_HOST:-$PWD/build/command_host}"
export PRIOMARK_VAULT_IO_BENCH="${PRIOMARK_VAULT_IO_BENCH:-$PWD/build/vault_io_bench}"
for bin in "$PRIOMARK_APP" "$PRIOMARK_COMMAND_HOST" "$PRIOMARK_VAULT_IO_BENCH"; do
  [[ -x "$bin" ]] || { echo "missing $bin: run scripts/build.sh first" >&2; exit 1; }
done
[[ -d web/node_modules ]] || { echo "missing web/node_modules: run scripts/setup.sh first" >&2; exit 1; }

# The private session's bus reports every service it starts (on both streams); those
# lines are dropped.
cd web
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" \
  node bench/run.mjs "${PRIOMARK_OPEN_VAULT_MODULE:-bench/open-vault.ts}" "$@" \
  2> >(sed -u -e '/^dbus-daemon\[/d' -e '/SpiRegistry daemon/d' -e '/^GNOME_KEYRING_CONTROL=/d' >&2) |
  sed -u -e '/SpiRegistry daemon/d' -e '/^GNOME_KEYRING_CONTROL=/d'
