#!/bin/sh
# Runs a command inside the current session bus with an unlocked GNOME Keyring whose
# files live in a temporary home, so tests never touch the user's own keyring.
# Usage (under dbus-run-session): with_keyring.sh COMMAND [ARGS...]
set -eu
home=$(mktemp -d)
cleanup() {
    if [ -n "${GNOME_KEYRING_PID:-}" ]; then kill "$GNOME_KEYRING_PID" 2>/dev/null || true; fi
    rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# A password on standard input creates and unlocks the login keyring without a prompt.
eval "$(printf 'priomark-test' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL GNOME_KEYRING_PID 2>/dev/null || true
# The daemon takes its bus name on its own time; a call made before would have the bus
# start another daemon, with the user's own home and a locked keyring.
gdbus wait --session --timeout 30 org.freedesktop.secrets
PRIOMARK_KEYRING_TEST=present "$@"
