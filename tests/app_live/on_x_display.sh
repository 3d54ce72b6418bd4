#!/usr/bin/env bash
# Runs a test program under an X server of its own with a 1280 x 720 screen, so
# its windows are drawn by the X platform with the system's font setup.
# Usage: on_x_display.sh PROGRAM [ARGUMENTS...]
# Exits 77 (skipped) when Xvfb is missing, except under CI=true.
set -euo pipefail
. "$(dirname "$0")/../support/qt/needs_xvfb.sh"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
exec "$(dirname "$0")/../support/qt/x_server_run.sh" -s "-screen 0 1280x720x24" "$@"
