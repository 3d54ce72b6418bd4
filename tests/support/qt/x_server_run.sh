#!/usr/bin/env bash
# Runs a command under an X server of its own, as `xvfb-run -a -s ARGS` does:
#   x_server_run.sh [-a] [-s "SERVER ARGUMENTS"] COMMAND [ARGUMENTS...]
# The server picks a free display itself (-displayfd) and is waited for when
# the command ends. xvfb-run returns while its server is still shutting down:
# on a busy machine the next run took the same display number, and the old
# server's clean-up removed the new one's socket ("could not connect to display").
set -u
server_args=""
while [ $# -gt 0 ]; do
  case "$1" in
    -a) shift ;;
    -s) server_args="$2"; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: x_server_run.sh [-s \"SERVER ARGUMENTS\"] COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
dir=$(mktemp -d)
# shellcheck disable=SC2086  # the server's arguments are words, as with xvfb-run -s
# -noreset: a test X server that resets when its last client leaves refuses
# the connections that come in meanwhile.
Xvfb -displayfd 3 -nolisten tcp -noreset $server_args 3>"$dir/display" 2>"$dir/server.err" &
server=$!
stop_server() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
# The number is written with a line end once the server listens (deadline: 60 s).
for _ in $(seq 600); do
  [ "$(tail -c 1 "$dir/display" 2>/dev/null | od -An -c | tr -d ' ')" = '\n' ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "Xvfb did not start: $(cat "$dir/server.err")" >&2
    rm -rf "$dir"
    exit 1
  fi
  sleep 0.1
done
display=$(head -n 1 "$dir/display")
if [ -z "$display" ]; then
  echo "Xvfb gave no display within 60 s" >&2
  stop_server
  exit 1
fi
export DISPLAY=":$display"
unset XAUTHORITY WAYLAND_DISPLAY
# Answering is what counts: a client of its own must get in first (deadline: 60 s).
if command -v xdotool >/dev/null; then
  for _ in $(seq 600); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
  done
fi
"$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
status=0
wait "$child" || status=$?
# A trapped signal ends the first wait early: wait for the command itself.
if kill -0 "$child" 2>/dev/null; then
  wait "$child" || status=$?
fi
stop_server
exit "$status"
