#!/usr/bin/env bash
# Brings a fresh Debian 12 machine to a state where Tessavane builds, runs and tests.
# Idempotent: packages already present are skipped by apt, npm ci is rerun only when the lock changed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libbrotli-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libgtest-dev libgmock-dev
  libmicrohttpd-dev libsqlite3-dev libsodium-dev sqlite3
  libicu-dev  # the server's checks of user ids (normal form, invisible characters)
  libcpp-httplib-dev  # only the HTTP client of the server tests
  xvfb xauth xdotool x11-utils webkit2gtk-driver dbus-x11 at-spi2-core
  fonts-noto-cjk fonts-noto-color-emoji
  imagemagick
)

missing=()
# Node may come from another source (with its own npm); Debian's packages only fill a gap.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Front-end and end-to-end tooling come from the npm lock files.
for dir in frontend tests/e2e; do
  if [ -f "$here/$dir/package-lock.json" ]; then
    stamp="$here/$dir/node_modules/.lock-stamp"
    if [ ! -f "$stamp" ] || ! cmp -s "$here/$dir/package-lock.json" "$stamp"; then
      (cd "$here/$dir" && npm ci --no-audit --no-fund --loglevel=error)
      cp "$here/$dir/package-lock.json" "$stamp"
    fi
  fi
done
