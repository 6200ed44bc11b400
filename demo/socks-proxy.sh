#!/usr/bin/env bash
# Runs microsocks as the demo's SOCKS5 proxy on loopback, with a user name and
# password, logging every tunnel it opens to STATE_DIR/proxy.log.
#   socks-proxy.sh start STATE_DIR USER PASSWORD   picks a free port, starts the
#                                  proxy in the background and prints PROXY_PORT=<port>
#   socks-proxy.sh stop STATE_DIR  stops it
set -euo pipefail

usage() { echo "usage: socks-proxy.sh start STATE_DIR USER PASSWORD | stop STATE_DIR" >&2; exit 2; }
[ $# -ge 2 ] || usage
command="$1"
mkdir -p "$2"
state="$(cd "$2" && pwd)"

# shellcheck source=pid-file.sh
. "$(dirname "$0")/pid-file.sh"
stop() { stop_pid_file "$state/proxy.pid"; }

listening() { # port pid: that process listens on that port
  ss -Hltnp "sport = :$1" 2>/dev/null | grep -qF "pid=$2,"
}

start() { # user password
  stop
  local attempt port pid
  for attempt in $(seq 30); do
    port=$((20000 + RANDOM % 40000))
    # It listens, or it ends: then it found its port taken.
    microsocks -i 127.0.0.1 -p "$port" -u "$1" -P "$2" >> "$state/proxy.log" 2>&1 &
    pid=$!
    for _ in $(seq 600); do
      listening "$port" "$pid" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    if listening "$port" "$pid"; then
      echo "$pid" > "$state/proxy.pid"
      echo "PROXY_PORT=$port"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "socks-proxy.sh: microsocks did not start, see $state/proxy.log" >&2
  return 1
}

case "$command" in
  start) [ $# -eq 4 ] || usage; start "$3" "$4" ;;
  stop) stop ;;
  *) usage ;;
esac
