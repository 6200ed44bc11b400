#!/usr/bin/env bash
# The demo's own X server when there is no display: Xvfb (1280x800, no TCP) on a
# display number it picks itself, its pid, display number and messages in STATE_DIR.
#   x-server.sh start STATE_DIR    starts it in the background and prints
#                                  DISPLAY=:<number> once a client has been answered;
#                                  one that does not answer within X_SERVER_SECONDS
#                                  (default 10) times QUILLON_TEST_TIME_SCALE is ended
#                                  and another started, three tries in all
#   x-server.sh answers STATE_DIR  prints DISPLAY=:<number> when the server started
#                                  there answers a client (exit 1 when it does not)
#   x-server.sh stop STATE_DIR     stops it
# The server runs with -noreset: without it, it resets whenever its last client
# leaves and refuses the clients that connect meanwhile, and the road's xdotool
# calls come and go while the program starts.
set -euo pipefail

usage() { echo "usage: x-server.sh start|answers|stop STATE_DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
command="$1"
mkdir -p "$2"
state="$(cd "$2" && pwd)"
readonly tries=3

# shellcheck source=pid-file.sh
. "$(dirname "$0")/pid-file.sh"
stop() {
  stop_pid_file "$state/pid"
  rm -f "$state/display"
}

display() { tr -d '[:space:]' < "$state/display" 2>/dev/null; }
# True when a client on display :$1 is answered.
answered() { [ -n "$1" ] && xwininfo -display ":$1" -root >/dev/null 2>&1; }

answers() {
  local number
  number="$(display)"
  [ -s "$state/pid" ] && kill -0 "$(cat "$state/pid")" 2>/dev/null && answered "$number" || return 1
  echo "DISPLAY=:$number"
}

# One server, waited for; false (and ended) when it did not answer in time.
start_one() { # seconds
  local deadline=$((SECONDS + $1)) pid
  : > "$state/display"
  # -displayfd: the server writes the display number it took to descriptor 3 once
  # it takes clients.
  Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$state/display" >>"$state/xvfb.log" 2>&1 &
  pid=$!
  echo "$pid" > "$state/pid"
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -le "$deadline" ]; do
    answered "$(display)" && return 0
    sleep 0.1
  done
  stop
  return 1
}

start() {
  stop
  local seconds attempt
  seconds=$(awk -v s="${X_SERVER_SECONDS:-10}" -v k="${QUILLON_TEST_TIME_SCALE:-1}" \
    'BEGIN { t = s * (k > 0 ? k : 1); printf "%d", t < 1 ? 1 : t }')
  for attempt in $(seq "$tries"); do
    if start_one "$seconds"; then
      echo "DISPLAY=:$(display)"
      return 0
    fi
    echo "x-server.sh: Xvfb (try $attempt of $tries) did not answer within ${seconds} s" >&2
  done
  echo "x-server.sh: no X server came up in $tries tries; its messages: $state/xvfb.log" >&2
  return 1
}

case "$command" in
  start) start ;;
  answers) answers ;;
  stop) stop ;;
  *) usage ;;
esac
