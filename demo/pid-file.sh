# Sourced by the demo's server scripts: ends the process a pid file names.
#   stop_pid_file FILE   sends it SIGTERM, waits up to 10 s for it to go, removes FILE
stop_pid_file() {
  [ -s "$1" ] || return 0
  local pid
  pid="$(cat "$1")"
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  rm -f "$1"
}
