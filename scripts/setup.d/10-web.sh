#!/usr/bin/env bash
# Page packages, exactly as locked.
set -euo pipefail
web=$(cd "$(dirname "$0")/../../apps/desktop/web" && pwd)
[ -f "$web/package-lock.json" ] || exit 0
cd "$web"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
