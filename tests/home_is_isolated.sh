#!/bin/sh
# Every test runs with HOME and the XDG folders inside the build's test home,
# never in the home of whoever runs the tests. Usage: home_is_isolated.sh TEST_HOME
set -eu
expected="$1"
fail() { echo "home_is_isolated: $*" >&2; exit 1; }
[ "$HOME" = "$expected" ] || fail "HOME is $HOME, not $expected"
for var in XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME; do
  eval value=\${$var:-}
  case "$value" in
    "$expected"/*) ;;
    *) fail "$var is '$value', outside $expected" ;;
  esac
done
[ "${QUILLO_TEST_OUTER_HOME:-}" != "$HOME" ] || fail "the outer home is the test home"
echo "HOME and XDG folders in $expected"
