#!/bin/sh
# Runs a command inside the current session bus with the stand-in desktop portal
# (fake_portal.py) owning org.freedesktop.portal.Desktop.
# Usage (under dbus-run-session): with_fake_portal.sh COMMAND [ARGS...]
set -eu
here=$(dirname "$0")
/usr/bin/python3 "$here/fake_portal.py" &
portal=$!
trap 'kill "$portal" 2>/dev/null || true' EXIT
gdbus wait --session --timeout 30 org.freedesktop.portal.Desktop
PRIOMARK_FAKE_PORTAL=1 "$@"
