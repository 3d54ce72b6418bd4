# Sourced by the test scripts that start an X server of their own: without
# Xvfb the script ends here, skipped (77), or failed under CI=true, where
# scripts/setup has installed it.
if ! command -v Xvfb >/dev/null; then
  if [ "${CI:-}" = true ]; then
    echo "Xvfb missing (scripts/setup installs it)" >&2
    exit 1
  fi
  echo "Xvfb not installed: skipped"
  exit 77
fi
