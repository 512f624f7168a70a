#!/usr/bin/env bash
# Sets up, builds and starts the app.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVANE_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
# Only the app and what it is made of: the tests and benchmarks belong to the
# test command and to bench builds.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target quorvane -j "$(nproc)"
exec "$build/apps/desktop/native/quorvane" "$@"
