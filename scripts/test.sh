#!/usr/bin/env bash
# Sets up, builds and runs every test: C++ unit and end-to-end tests (CTest),
# the page's type check, lint, unit tests and browser tests. Ends with one summary line.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVANE_TEST_BUILD_DIR:-$root/build-test}
out=$build/test-results
jobs=$(nproc)

bash "$root/scripts/setup.sh" || { echo "set-up failed"; echo "0 passed, 1 failed"; exit 1; }

werror=OFF; [ -n "${CI:-}" ] && werror=ON
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_TEST_BUILD=ON -DQUORVANE_WERROR=$werror >/dev/null &&
cmake --build "$build" -j "$jobs" ||
  { echo "build failed"; echo "0 passed, 1 failed"; exit 1; }

rm -rf "$out"; mkdir -p "$out"
passed=0; failed=0
count() { passed=$((passed + $1)); failed=$((failed + $2)); }

# Everything that needs a display, a session bus or a keyring runs inside one
# throwaway desktop session: private HOME, Xvfb, dbus-run-session.
session=$(mktemp -d /tmp/quorvane-test.XXXXXX)
trap 'rm -rf "$session"' EXIT
mkdir -p "$session/home" "$session/run"; chmod 700 "$session/run"
export HOME=$session/home XDG_CACHE_HOME=$session/home/.cache XDG_DATA_HOME=$session/home/.local/share \
       XDG_CONFIG_HOME=$session/home/.config XDG_RUNTIME_DIR=$session/run NO_AT_BRIDGE=1

# C++ tests.
xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" dbus-run-session -- \
  ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 2>&1 | tee "$out/ctest.log"
total=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\2/p' "$out/ctest.log" | tail -1)
bad=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1/p' "$out/ctest.log" | tail -1)
if [ -n "$total" ]; then count $((total - bad)) "$bad"; else count 0 1; fi

# Page tests: the type check and the lint, one test each; then the unit tests and
# the tests of the production bundle, each reporting JSON that we add up.
web=$root/apps/desktop/web
vitest_count() {  # file
  node -e 'const r=require(process.argv[1]);console.log(r.numPassedTests, r.numFailedTests + (r.success||r.numFailedTests?0:1))' "$1" 2>/dev/null || echo "0 1"
}
if [ -f "$web/package.json" ]; then
  for check in typecheck lint; do
    if (cd "$web" && npm run --silent "$check") >"$out/$check.log" 2>&1; then
      echo "page $check: passed"; count 1 0
    else
      echo "page $check: FAILED"; cat "$out/$check.log"; count 0 1
    fi
  done
  for suite in unit e2e; do
    grep -q "\"test:$suite\"" "$web/package.json" || continue
    (cd "$web" && npm run --silent "test:$suite" -- --reporter=default --reporter=json \
       --outputFile="$out/vitest-$suite.json")
    count $(vitest_count "$out/vitest-$suite.json")
  done
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
