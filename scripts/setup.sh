#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Safe to run again: it installs only what is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

apt_packages=(
  # toolchain
  cmake ninja-build g++ pkg-config
  # shell and page host
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # service, uploads, secrets
  libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev libssl-dev libsecret-1-dev
  # cull engine
  libtbb-dev libexiv2-dev libturbojpeg0-dev libjpeg62-turbo-dev libvips-dev libbrotli-dev libexpected-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libvips-tools
  xvfb xauth x11-utils webkit2gtk-driver dbus-x11 dbus-user-session gnome-keyring libsecret-tools
  locales  # the C library's locale sources: a test generates a Turkish locale from them
  chromium minisign xdotool imagemagick fonts-dejavu-core
  rsync zip unzip  # photos landed in a watched folder by the tools photographers use
)
# The page build needs Node.js 20 with npm; the machine image brings it.
# Debian's own packages are the fall-back where it is missing.
command -v npm >/dev/null 2>&1 || apt_packages+=(nodejs npm)

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Feature-specific steps (page packages, inference runtime, …), in name order.
for step in "$root"/scripts/setup.d/*.sh; do
  [ -e "$step" ] || continue
  bash "$step"
done
