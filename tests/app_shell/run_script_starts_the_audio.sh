#!/usr/bin/env bash
# scripts/run under an X server, with the virtual audio interface: the program
# opens the Live tab, starts the audio, and the audio log gets its connection
# line. Usage: run_script_starts_the_audio.sh SOURCE_DIR
# Exits 77 (skipped) when Xvfb is missing, except under CI=true.
set -euo pipefail
source_dir="$1"
. "$source_dir/tests/support/qt/needs_xvfb.sh"

# The program's own folders in a fresh home; the build keeps its compiler cache.
if command -v ccache >/dev/null && [ -z "${CCACHE_DIR:-}" ]; then
  CCACHE_DIR="$(ccache -k cache_dir 2>/dev/null || true)"
  [ -n "$CCACHE_DIR" ] && export CCACHE_DIR
fi
home="$(mktemp -d)"
pid=""
finish() {
  if [ -n "$pid" ]; then
    kill -TERM -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap finish EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export QUILLO_AUDIO_HOST=virtual

# A session of its own, so the program, the X server and its runner end together.
setsid "$source_dir/tests/support/qt/x_server_run.sh" -s "-screen 0 1280x800x24" "$source_dir/scripts/run" >"$home/program.out" 2>&1 &
pid=$!

log="$XDG_DATA_HOME/QUILLO/Tamiro/logs/quillo_audio.log"
# The log as it grows, until the connection line, the program's end or 300 s
# (generous: scripts/run first brings the program folder up to date).
if grep -q -m1 "conectado: backend=" < <(timeout 300 tail --pid="$pid" -F -n +1 "$log" 2>/dev/null); then
  kill -0 "$pid" 2>/dev/null || { echo "the program ended after connecting" >&2; exit 1; }
  grep -h "conectado: backend=" "$log"
  # The log of a run on Linux names no Windows audio facility (its tags stay).
  if grep -hE "WASAPI[_ ]|AUDCLNT|HRESULT|S_OK|CoInitialize|IMMDevice|GetBuffer|GetNextPacketSize|Windows" "$log"; then
    echo "the audio log names a Windows facility (lines above)" >&2
    exit 1
  fi
  exit 0
fi
if kill -0 "$pid" 2>/dev/null; then
  echo "no connection line in the audio log after 300 s; the program's output:" >&2
else
  pid=""
  echo "the program ended without a connection line; its output:" >&2
fi
cat "$home/program.out" >&2
exit 1
