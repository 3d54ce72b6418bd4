#!/usr/bin/env bash
# The application's suites, the whole-program tests and those that play the
# real engine on the virtual interface, run three times each while stress-ng
# keeps every core busy: a test that holds only on an idle machine fails here. The load is started and
# stopped by this script. Usage: tests/under_load.sh [release|asan|tsan]
# (the configuration must be built; scripts/test builds it).
# QUILLO_JOBS caps the parallel test jobs on a shared machine (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
rounds=3
jobs="${QUILLO_JOBS:-$(nproc)}"
# Every application suite (app_*, tone_*), among them every one that starts the
# desktop program itself, and the program's own runs (program_*).
suites='^(app_.*|tone_.*|program_.*|capi_tests|capi_tests_concurrency)$'

if ! command -v stress-ng >/dev/null; then
  echo "under_load: stress-ng is missing (scripts/setup installs it)" >&2
  exit 1
fi
# One busy worker per core; the time limit ends it should this script be killed.
stress-ng --cpu "$(nproc)" --cpu-method int64 --timeout 40m --quiet &
load=$!
home="$(mktemp -d)"
trap 'kill "$load" 2>/dev/null || true; wait "$load" 2>/dev/null || true; rm -rf "$home"' EXIT

start=$(date +%s)
status=0
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME="$home" QT_QPA_PLATFORM=offscreen \
  ctest --preset "$preset" -R "$suites" -j "$jobs" --repeat "until-fail:$rounds" || status=$?
echo "under_load: $rounds rounds under a load of $(nproc) busy workers in $(( $(date +%s) - start )) s"
exit "$status"
