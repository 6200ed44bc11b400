#!/usr/bin/env bash
# Starts Quillon from a program folder laid out under the build tree and shows its
# log until Ctrl-C (under Xvfb when there is no display).
#   run-demo.sh BUILD_DIR [ARGUMENTS...]   (arguments go to the program: start, tray, ...)
# Started again while the program runs, it starts a second instance instead, which
# hands over to the running one ("bingtotop") and exits; its log lines are shown.
# Under an Xvfb of its own the demo drives the road itself (road.sh): it clicks the
# pop-ups, the software manager and the icon bar, and keeps screenshots of each stage.
# Settings: QUILLON_DEMO_DIR (the demo's folder, default BUILD_DIR/demo),
# QUILLON_DEMO_ROAD (1: drive the road on any display, 0: never), QUILLON_DEMO_ROAD_EXIT
# (1: end the program once the road is done; the demo's exit code tells whether it was).
set -euo pipefail

build="$(cd "${1:?usage: run-demo.sh BUILD_DIR [ARGUMENTS...]}" && pwd)"
shift
here="$(cd "$(dirname "$0")" && pwd)"
demo="${QUILLON_DEMO_DIR:-$build/demo}"
mkdir -p "$demo"
demo="$(cd "$demo" && pwd)"
prog="$demo/program"
log="$prog/log/info.log"

# A runtime folder of the demo's own: its lock and window socket meet no other run.
export QUILLON_RUNTIME_DIR="$demo/run"
mkdir -p "$QUILLON_RUNTIME_DIR"
chmod 700 "$QUILLON_RUNTIME_DIR"

say() { printf '== %s\n' "$*" >&2; }

x_state=""  # the folder of the demo's own X server, when it started one
tail_pid=""
shot_pid=""
popup_shots_pid=""
road_pid=""
site_started=""
proxy_started=""
push_pids=()
push_logs=()
cleanup() {
  [ -z "$tail_pid" ] || kill "$tail_pid" 2>/dev/null || true
  [ -z "$shot_pid" ] || kill "$shot_pid" 2>/dev/null || true
  [ -z "$popup_shots_pid" ] || kill "$popup_shots_pid" 2>/dev/null || true
  [ -z "$road_pid" ] || kill "$road_pid" 2>/dev/null || true
  [ -z "$site_started" ] || "$here/web-site.sh" stop "$demo/web-site" || true
  [ -z "$proxy_started" ] || "$here/socks-proxy.sh" stop "$demo/proxy" || true
  local pid
  for pid in "${push_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -z "$x_state" ] || "$here/x-server.sh" stop "$x_state" || true
}
trap cleanup EXIT

running() {
  [ -e "$QUILLON_RUNTIME_DIR/Quillon.lock" ] && ! flock -n "$QUILLON_RUNTIME_DIR/Quillon.lock" true
}

# A display that is there: the one given, a running demo's own, or a new one
# (x-server.sh, which waits until it answers a client) whose state goes to STATE_DIR.
use_display() { # STATE_DIR
  if [ -n "${DISPLAY:-}" ]; then return; fi
  local line
  if ! line="$("$here/x-server.sh" answers "$demo/x-server")"; then
    x_state="$1"
    line="$("$here/x-server.sh" start "$x_state")" || { say "no X server for the demo"; exit 1; }
    say "no display: started Xvfb on ${line#DISPLAY=}"
  fi
  export DISPLAY="${line#DISPLAY=}"
  # The program draws nothing with OpenGL: Qt need not load Mesa's driver.
  export QT_XCB_GL_INTEGRATION=none
}

if running; then
  say "Quillon is already running: starting a second instance (it hands over unless started with tray)"
  use_display "$demo/x-server-second"
  lines=$(wc -l 2>/dev/null < "$log" || echo 0)
  "$prog/quillon" "$@" || true
  sleep 0.5
  say "lines the two instances wrote meanwhile:"
  tail -n +"$((lines + 1))" "$log"
  exit 0
fi

say "laying out $prog"
mkdir -p "$prog"
# Every run shows the whole road: no pack downloaded and no client installed by an
# earlier run.
rm -rf "$prog/download" "$demo/data"
cp -f "$build/bin/quillon" "$build/bin/Updater.exe" "$prog/"
find "$build/bin" -maxdepth 1 -name 'lib*.so*' -exec cp -f {} "$prog/" \;
# The software manager's page, beside the program as it would be installed.
rm -rf "$prog/softwarepage"
cp -r "$here/../softwarepage" "$prog/softwarepage"

# ---- packs and web site --------------------------------------------------------
# The clients' packs as the download servers hold them (demo/packs), made from the
# stand-in client files with lx_pack.
# 4 MiB in each full pack that do not pack: at PACK_RATE a download takes seconds.
FILLER_BYTES="${FILLER_BYTES:-4194304}" "$here/packs/client-files.sh" "$demo/pack-source"
# The program's own update pack: the program as built (the download finds it the
# same as the installed copy and leaves it out) and release notes.
own="$demo/pack-source/1000"
mkdir -p "$own/update"
echo 1.1.0 > "$own/version"
cp -f "$build/bin/quillon" "$own/update/"
echo 'Quillon 1.1.0：演示用的自身升级。' > "$own/update/升级说明.txt"
"$here/packs/make-packs.sh" "$build/bin/lx_pack" "$demo/pack-source" "$demo/pack-server"
# The firm's pages: demo/site served by nginx on a free loopback port, with the
# packs at /packs/, its configuration and logs in $demo/web-site; stopped when the
# demo ends.
say "serving demo/site and the packs with nginx"
# The packs come slowly enough for the software manager's progress to be seen.
web_port="$(PACK_RATE="${PACK_RATE:-256k}" "$here/web-site.sh" start "$demo/web-site" "$demo/pack-server/packs" | sed -n 's/^WEB_PORT=//p')"
site_started=1
say "web site: http://127.0.0.1:$web_port/index.html, packs under /packs/"

# ---- push servers --------------------------------------------------------------
# Two test push servers on free ports; each logs its links and requests to its own
# file, shown below with the program's log. "push-slow" is listed first, but its
# script holds its load answer back for 4 s ("load_delay_ms"), longer than the
# race waits: the race picks "push-fast" and closes the other link.
start_push_server() { # name script -> prints the port
  local out="$demo/$1.log"
  : > "$out"
  "$build/bin/n4push_server" --port 0 --name "$1" --script "$2" > "$out" 2>&1 &
  push_pids+=("$!")
  push_logs+=("$out")
  for _ in $(seq 100); do grep -q '^listening ' "$out" && break; sleep 0.05; done
  sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out"
}
# Both serve the same software list of six clients and push one notice of each
# kind (demo/push/script.ini); the script's texts are GBK on the wire. The software list points at the packs: the
# web site's port and each pack's file-list size and CRC.
fill_packs=(-e "s/@WEB_PORT@/$web_port/g")
while read -r id kind size crc bytes; do
  fill_packs+=(-e "s/@XML_SIZE_${id}_${kind}@/$size/g" -e "s/@XML_CRC_${id}_${kind}@/$crc/g"
               -e "s/@PACK_BYTES_${id}_${kind}@/$bytes/g")
done < "$demo/pack-server/packs.txt"
sed "${fill_packs[@]}" "$here/push/script.ini" | iconv -f UTF-8 -t GBK > "$demo/push-script.ini"
LC_ALL=C sed 's/^\[server\]/&\nload_delay_ms=4000/' "$demo/push-script.ini" > "$demo/push-slow-script.ini"
# The demo's own uninstall registry: some clients installed, current or old. The
# full packs' installers put their clients under the user's data folder: the demo's.
export XDG_DATA_HOME="$demo/data"
export QUILLON_REGISTRY
QUILLON_REGISTRY="$("$here/push/registry.sh" "$demo" "$prog")"
say "registry: $QUILLON_REGISTRY (1001 current, 1002 old, the others not installed; Quillon itself old)"
push_port="${QUILLON_DEMO_PUSH_PORT:-}"
slow_port=""
if [ -z "$push_port" ] && [ -x "$build/bin/n4push_server" ]; then
  start_push_server push-fast "$demo/push-script.ini" > "$demo/port"; push_port="$(cat "$demo/port")"
  start_push_server push-slow "$demo/push-slow-script.ini" > "$demo/port"; slow_port="$(cat "$demo/port")"
  say "push servers: push-slow on $slow_port (load answer 4 s late), push-fast on $push_port"
fi
push_port="${push_port:-9001}"

# ---- download proxy ------------------------------------------------------------
# Downloads go through microsocks, a SOCKS5 proxy with a login, on a free port; its
# log (proxy/proxy.log) shows each tunnel. The demo's key for the proxy password
# that the settings dialog seals lives in the demo's folder.
proxy_user=demo
proxy_password="demo-$RANDOM$RANDOM"
mkdir -p "$demo/proxy"; : > "$demo/proxy/proxy.log"
proxy_port="$("$here/socks-proxy.sh" start "$demo/proxy" "$proxy_user" "$proxy_password" | sed -n 's/^PROXY_PORT=//p')"
proxy_started=1
say "SOCKS5 proxy: microsocks on 127.0.0.1:$proxy_port (user $proxy_user), its log $demo/proxy/proxy.log"
export QUILLON_KEY_FILE="${QUILLON_KEY_FILE:-$demo/key}"

# ---- configuration -------------------------------------------------------------
# conf/ comes from the plain sources in demo/conf/; the three packed ".ini.rar"
# files are made with lx_pack. The proxy's port changes with every run, so
# "connectinfo.ini" is written anew; its password stands in the clear, which the
# program reads (the settings dialog stores it sealed when it saves).
"$here/make-conf.sh" "$build/bin/lx_pack" "$prog" "$push_port" "$web_port" "${slow_port:-$push_port}"
printf '[proxy]\nproxy_type=socks5\nip=127.0.0.1\nport=%s\nuser_name=%s\npassword=%s\n' \
  "$proxy_port" "$proxy_user" "$proxy_password" > "$prog/conf/connectinfo.ini"
# ---------------------------------------------------------------------------------

use_display "$demo/x-server"

mkdir -p "$prog/log"
touch "$log"
if [ "${#push_logs[@]}" -gt 0 ]; then
  : > "$log"  # the program starts it afresh anyway; the servers' logs are shown whole
  tail -q -n +1 -F "$log" "${push_logs[@]}" 2>/dev/null &
else
  tail -n 0 -F "$log" 2>/dev/null &
fi
tail_pid=$!

# On a display of its own the demo drives the road itself (road.sh); on a real one
# the user clicks through it.
drive_road="${QUILLON_DEMO_ROAD:-}"
[ -n "$drive_road" ] || { [ -n "$x_state" ] && drive_road=1; } || drive_road=0

# On a display of its own the demo keeps a picture of the window once its home tab
# has had time to load and, unless it drives the road (which keeps its own), one of
# each notice pop-up a second after it started (it is then fully up and holding: the
# slide-in takes some milliseconds).
rm -f "$demo"/popup-*.png "$demo"/road-*.png "$demo/road.log"
if [ -n "$x_state" ]; then
  ( sleep "${QUILLON_DEMO_SCREENSHOT_DELAY:-10}"
    import -window root "$demo/screenshot.png" 2>/dev/null && say "screenshot: $demo/screenshot.png" ) &
  shot_pid=$!
fi
if [ -n "$x_state" ] && [ "$drive_road" != 1 ]; then
  ( kind=""
    tail -n +1 -F --pid=$$ "$log" 2>/dev/null | while IFS= read -r line; do
      case "$line" in
        *"[主推相关]浮出公司公告"*) kind=company ;;
        *"[主推相关]浮出个股资讯"*) kind=news ;;
        *"[主推相关]浮出软件升级"*) kind=upgrade ;;
        *"[主推相关]浮出软件切换"*) kind=switch ;;
        *"[主推相关]浮出必备软件提醒"*) kind=missing ;;
        *"[主推相关]本地检测到某软件需要升级,浮出提醒"*) kind=outdated ;;
        *"[主推相关]浮出窗口正打开"*)
          shot="$demo/popup-${kind:-other}.png"
          ( sleep 1; import -window root "$shot" 2>/dev/null && say "pop-up screenshot: $shot" ) & ;;
      esac
    done ) &
  popup_shots_pid=$!
fi

# Upgrade notices are dropped during trading hours (09:00-11:29 and 12:56-15:00 of
# the program's local time). Started near them, the program gets a time zone in which
# it is 20:00 now, so that the demo's upgrade notice shows; the log's times are then
# that zone's.
now=$(date +%H%M)
if [ $((10#$now)) -ge 845 ] && [ $((10#$now)) -le 1505 ]; then
  offset=$(( (20 - 10#$(date -u +%H) + 24) % 24 ))
  [ "$offset" -le 12 ] || offset=$((offset - 24))
  # POSIX writes the zone's offset west of UTC: UTC+5 is "DEMO-5".
  if [ "$offset" -ge 0 ]; then export TZ="DEMO-$offset"; else export TZ="DEMO+$((-offset))"; fi
  say "local time ${now:0:2}:${now:2} lies near trading hours: the program runs with TZ=$TZ (there it is $(date +%H:%M))"
fi

if [ "$drive_road" = 1 ]; then
  say "the demo drives the road itself (road.sh): pop-ups, software manager, icon bar"
  "$here/road.sh" "$demo" &
  road_pid=$!
fi

say "starting $prog/quillon $* (Ctrl-C ends it; run the demo again meanwhile to see a second instance hand over)"
updater_lines=$(wc -l 2>/dev/null < "$prog/Updater.log" || echo 0)
new_updater_lines() { tail -n +"$((updater_lines + 1))" "$prog/Updater.log" 2>/dev/null || true; }
set +e
# Ctrl-C reaches the program too; it quits its event loop and leaves cleanly.
trap ':' INT
"$prog/quillon" "$@"
status=$?
trap - INT
set -e
sleep 0.3
say "Quillon exited with $status"
road_status=0
if [ -n "$road_pid" ]; then
  # (ended before the road was done, the program leaves the road to fail at once)
  wait "$road_pid" || road_status=$?
  road_pid=""
  if [ "$road_status" = 0 ]; then say "the road is done: $demo/road.log, screenshots $demo/road-*.png"
  else say "the road did not finish: $(tail -n 1 "$demo/road.log" 2>/dev/null)"; fi
fi

# "升级" in the program's own update box ended it: its updater replaces the files and
# starts it again, in a session of its own. The demo (its servers, its display) stays
# up while that one runs; Ctrl-C ends it.
sleep 1
if new_updater_lines | grep -q ' /a$'; then
  say "Quillon ended for its own update: waiting for Updater.exe to start it again"
  pid=""
  for _ in $(seq 600); do
    pid="$(new_updater_lines | sed -n 's/.*started .* (process \([0-9][0-9]*\))$/\1/p' | tail -n 1)"
    [ -z "$pid" ] || break
    ! new_updater_lines | grep -q 'nothing replaced' || break
    sleep 0.1
  done
  if [ -n "$pid" ]; then
    say "the updated Quillon runs (process $pid; Updater.log: $prog/Updater.log); Ctrl-C ends it"
    trap 'kill "$pid" 2>/dev/null || true' INT
    # (a zombie that no one has reaped counts as ended)
    while kill -0 "$pid" 2>/dev/null && ! grep -q ") Z " "/proc/$pid/stat" 2>/dev/null; do sleep 0.5; done
    trap - INT
    say "the updated Quillon exited"
  else
    say "Updater.exe did not start Quillon again: see $prog/Updater.log"
  fi
fi
# A road that did not finish fails the demo.
[ "$road_status" = 0 ] || exit "$road_status"
