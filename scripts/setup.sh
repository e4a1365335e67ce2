#!/usr/bin/env bash
# Installs every Debian and npm package the project needs, then builds the web UI and
# the native app. Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev nlohmann-json3-dev libbrotli-dev
  libcurl4-openssl-dev libssl-dev libsecret-1-dev libzip-dev libicu-dev libsodium-dev
  libayatana-appindicator3-dev libkeybinder-3.0-dev
  libgtest-dev libgmock-dev googletest
  nodejs npm
  webkit2gtk-driver xvfb xauth xdotool dbus dbus-x11 libglib2.0-bin gnome-keyring xdg-utils python3-gi openbox git
  chromium
)

missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    # Node.js may come from elsewhere on a developer's machine; only ask apt when absent.
    if [[ "$pkg" == nodejs || "$pkg" == npm ]] && command -v "${pkg/nodejs/node}" >/dev/null; then
      continue
    fi
    missing+=("$pkg")
  fi
done

if ((${#missing[@]})); then
  SUDO=()
  if [[ $(id -u) -ne 0 ]]; then SUDO=(sudo); fi
  echo "Installing Debian packages: ${missing[*]}"
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

(cd web && npm ci --no-audit --no-fund)
