#!/usr/bin/env bash
# The upload benchmark compares against the command-line curl.
set -euo pipefail
if ! command -v curl >/dev/null; then
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends curl
fi
