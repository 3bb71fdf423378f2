#!/usr/bin/env bash
# Sets up, builds and runs every test: back-end tests (ctest), front-end unit tests, and the
# end-to-end tests in headless Chromium against the real program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Layout and format first: they fail in seconds.
python3 tools/checks/floors.py src
python3 tools/checks/statement_text.py src
python3 tools/checks/reason_keys.py src
python3 tools/checks/function_length.py src
bash tools/checks/format.sh
python3 -m unittest tests/tools/checks_test.py
python3 -m unittest tests/tools/function_length_test.py
bash scripts/build.sh
# The pages only the browser tests open, built apart from the product's page.
if [[ -f package.json ]]; then npm run --silent build:test-pages; fi
ninja -C build -j "$(bash scripts/ninja_jobs.sh)" benches

jobs=$(nproc)
# Waits in the window and browser tests stretch with the machine's load (at least 2x).
if [[ -z "${TESSALINE_TEST_TIME_SCALE:-}" ]]; then
  TESSALINE_TEST_TIME_SCALE=$(awk -v cores="$jobs" '{ s = 1 + 2 * $1 / cores; printf "%.1f", (s < 2 ? 2 : s) }' /proc/loadavg)
  export TESSALINE_TEST_TIME_SCALE
fi
echo "test.sh: waits scaled by $TESSALINE_TEST_TIME_SCALE"
# The real servers start once for the back-end and the browser tests together.
peers="$PWD/build/peers"
bash tests/peers/start_all.sh hold "$peers"
trap 'bash tests/peers/start_all.sh release "$peers"' EXIT
# A failed test runs once more: two tests race for loopback ports and a shared database under -j.
ctest --test-dir build --output-on-failure -j "$jobs" --repeat until-pass:2 2>&1 | tee build/ctest.log
# A test that needed its second try is named, so a retry does not hide it.
retried=$(awk '/Test +#[0-9]+: / && /\*\*\*(Failed|Timeout|Exception)/ { sub(/.*Test +#[0-9]+: /, ""); sub(/ .*/, ""); print }' build/ctest.log | sort -u)
if [[ -n "$retried" ]]; then
  echo "test.sh: passed only on a second try:"
  echo "$retried" | sed 's/^/  /'
fi
# The parsers under libFuzzer: every seed and regression input, then a few seconds each.
FUZZ_JOBS=$jobs bash scripts/fuzz.sh check
if [[ -f package.json ]]; then
  npm run --silent lint
  npm run --silent test:unit
  # The IoTDB server can drop its data node from its count under load; the browser tests need writes.
  for server in iotdb iotdb_compact iotdb_tls; do
    if [[ -f "$peers/$server/peer" ]]; then
      bash tests/peers/iotdb.sh check "$peers/$server" ||
        echo "test.sh: IoTDB ($server) did not come back; its browser tests will fail"
    fi
  done
  # Browser test files side by side, one for every two cores and never fewer than two (one file
  # keeps about one core busy: the rest of its time it waits on the page and the servers), and
  # 1.5 GiB of memory each (a file's program and Chromium peak near 1 GiB).
  e2e_jobs=$(awk -v cores="$jobs" '/^MemAvailable:/ {
    n = int(cores / 2); if (n < 2) n = 2; m = int($2 / (1536 * 1024)); if (m < n) n = m; if (n < 1) n = 1; print n
  }' /proc/meminfo)
  echo "test.sh: browser test files $e2e_jobs at a time"
  set +e
  TESSALINE_BIN="$PWD/build/tessaline" TESSALINE_PEERS="$peers" \
    node scripts/e2e.mjs "$e2e_jobs" 2>&1 | tee build/e2e.log
  status=${PIPESTATUS[0]}
  set -e
  if [[ $status -ne 0 ]]; then
    # As with ctest: a file that failed beside others runs once more alone, and is named.
    mapfile -t failed < <(sed -n "s/.*location: '\([^:']*\.test\.mjs\):.*/\1/p" build/e2e.log | sort -u)
    [[ ${#failed[@]} -gt 0 ]] || exit "$status"
    echo "test.sh: browser test files that failed side by side, run again one at a time:"
    printf '  %s\n' "${failed[@]}"
    TESSALINE_BIN="$PWD/build/tessaline" TESSALINE_PEERS="$peers" \
      node --test --test-concurrency=1 "${failed[@]}"
  fi
fi
