# Sourced by the test scripts that start an X server of their own: without
# xvfb-run the script ends here, skipped (77), or failed under CI=true, where
# scripts/setup has installed it.
if ! command -v xvfb-run >/dev/null; then
  if [ "${CI:-}" = true ]; then
    echo "xvfb-run missing (scripts/setup installs it)" >&2
    exit 1
  fi
  echo "xvfb-run not installed: skipped"
  exit 77
fi
