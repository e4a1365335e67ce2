#!/usr/bin/env bash
# The memory a 5,000-task folder adds to the idle app: the PSS of the app's process tree
# with the folder against an empty folder, in one run. The last line gives the difference
# (target: at most 40 MiB).
#
#   bench/vault_memory.sh [repetitions]      (default 5; needs scripts/build.sh)
#
# It runs like bench/open_vault.sh (private X server and D-Bus session, temporary HOMEs);
# the work is done by web/bench/vault-memory.ts.
set -euo pipefail
export PRIOMARK_OPEN_VAULT_MODULE=bench/vault-memory.ts
exec "$(dirname "$0")/open_vault.sh" "$@"
