#!/usr/bin/env bash
# Drives the demo's road through the program's real windows as a user would, with
# xdotool, and keeps a screenshot of each stage:
#   road.sh DEMO_DIR      (DISPLAY set; started with the program, or just before it)
# The road: the switch-over pop-up for 1003 (not installed) and its "下载安装"; the
# software manager at 1003's row and its "下载"; the upgrade pop-up for 1002 and its
# "开始升级"; 1003's download under way; once it is through, 1002's "更新" in the
# manager, which is then closed; 1003's icon in its enabled look once its installer
# has run, and a click on it, which starts the client. The program's own update box
# is answered "知道了" whenever it comes: the road is about the firm's clients.
#
# What it saw goes to DEMO_DIR/road.log, a line per fact:
#   popup <switch|upgrade> <x> <y> <width> <height>   the pop-up at rest, as X has it
#   icon <id> <x> <y> <width> <height>                 the icon's place on the screen
#   shot <stage> <file>                                a screenshot of that stage
#   stage <name> <seconds since the start>
# and last "road done", or "road failed: <stage>: <what did not come>" (exit code 1).
# Each stage waits at most ROAD_STAGE_SECONDS (default 120) times
# QUILLON_TEST_TIME_SCALE (default 1); once the program has ended, nothing more comes.
# With QUILLON_DEMO_ROAD_EXIT=1 the road ends the program (SIGTERM) when it is done
# or has failed.
set -euo pipefail

demo="$(cd "${1:?usage: road.sh DEMO_DIR}" && pwd)"
prog="$demo/program"
log="$prog/log/info.log"
out="$demo/road.log"
: > "$out"
scale="${QUILLON_TEST_TIME_SCALE:-1}"
stage_seconds=$(awk -v s="${ROAD_STAGE_SECONDS:-120}" -v k="$scale" 'BEGIN { printf "%d", s * k }')
keys="${QUILLON_REGISTRY:?}/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall"

# Places inside the windows, as their forms and the software manager's page lay
# them out.
readonly MAIN_TITLE=ZarvaneQuillon MANAGER_TITLE=软件管家 BOX_TITLE=升级提醒 POPUP_TITLE=Dialog
readonly SWITCH_DOWNLOAD_X=90 SWITCH_DOWNLOAD_Y=147  # "下载安装": 55,137 70x21 in the pop-up
readonly UPGRADE_START_X=178 UPGRADE_START_Y=147     # "开始升级", right in the pop-up's button row
readonly BOX_LATER_X=270 BOX_LATER_Y=99              # "知道了" of the update box
# The manager's rows come in id order, 1000 first, 38 px apart; a row's first action
# ("下载", "更新") spans x 458 to 498.
readonly ROW_FIRST_Y=81 ROW_STEP=38 ACTION_X=478
readonly MANAGER_CLOSE_X=744 MANAGER_CLOSE_Y=11     # its "lab_close" (32x22 at the top right)
manager_row_y() { echo $((ROW_FIRST_Y + ROW_STEP * ($1 - 1000))); }
# 1003 is SOFTWAREID_KC: its icon "logo_kc" (130x35) in the main window's icon bar.
readonly ICON_ID=1003 ICON_X=236 ICON_Y=541 ICON_W=130 ICON_H=35

# The program's process id, found by its file (no procps needed).
program_pid() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" != "$prog/quillon" ] || { echo "${p#/proc/}"; return 0; }
  done
  return 1
}
end_program() {
  local pid
  [ "${QUILLON_DEMO_ROAD_EXIT:-0}" = 1 ] || return 0
  pid="$(program_pid)" && kill -TERM "$pid" 2>/dev/null || true
}
trap end_program EXIT

stage=start
started=$SECONDS
watching=""  # the program's process id once its window is up
note() { printf '%s\n' "$*" >> "$out"; }
say() { printf '== road: %s\n' "$*" >&2; }
fail() {
  note "road failed: $stage: $*"
  say "failed at $stage: $*"
  exit 1
}
begin() {
  stage="$1"
  note "stage $stage $((SECONDS - started))"
  say "$2"
}

# Runs the command until it succeeds, for at most one stage's time.
wait_for() { # what, command...
  local what="$1" deadline=$((SECONDS + stage_seconds))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no $what within ${stage_seconds} s"
    [ -z "$watching" ] || kill -0 "$watching" 2>/dev/null || fail "no $what: the program has ended"
    sleep 0.2
  done
}

# The log from line $2 on holds the text $1.
logged() { grep -qF -- "$1" < <(tail -n +"${2:-1}" "$log" 2>/dev/null); }
log_lines() { wc -l 2>/dev/null < "$log" || echo 0; }

# The first visible window of that exact title, in $window.
find_window() {
  window="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ]
}
# $window's place: sets X, Y, WIDTH, HEIGHT.
place_of() { eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9]+$')"; }

read -r SCREEN_W SCREEN_H < <(xdotool getdisplaygeometry)

# A pop-up at rest: fully up at the bottom right of the screen (the work area when
# no desktop panel takes a part of it).
popup_at_rest() {
  find_window "$POPUP_TITLE" || return 1
  place_of "$window"
  [ "$Y" -eq $((SCREEN_H - HEIGHT)) ]
}

click_in() { # window x y: a click there, then the pointer out of every window's way
  xdotool mousemove --window "$1" "$2" "$3" sleep 0.3 click 1 sleep 0.2 mousemove 2 $((SCREEN_H - 2))
}

shot() { # stage file
  import -window root "$demo/$2" 2>/dev/null || fail "no screenshot $2"
  note "shot $1 $2"
  say "screenshot: $demo/$2"
}

# The most recent download progress the log shows from line $1 on: a percentage.
last_percent() {
  tail -n +"$1" "$log" 2>/dev/null | sed -n 's/.*\[软件下载\]更新进度条 begin, 百分比:\([0-9]*\),.*/\1/p' | tail -n 1
}
mid_download() { local p; p="$(last_percent "$1")"; [ -n "$p" ] && [ "$p" -gt 0 ] && [ "$p" -lt 100 ]; }

registry_value() { # id name: the value of that client's uninstall entry
  sed -n "s/^$2=//p" "$keys/QuillonDemo$1.ini" 2>/dev/null | tr -d '\r' || true
}
registry_has() { [ -n "$(registry_value "$1" "$2")" ]; }
registry_is() { [ "$(registry_value "$1" "$2")" = "$3" ]; }

# ---- the road --------------------------------------------------------------------
begin main-window "waiting for the main window"
wait_for "main window" find_window "$MAIN_TITLE"
main_window="$window"
watching="$(program_pid)" || fail "a main window, but no program $prog/quillon"

# The program's own update box comes within seconds of the first software list;
# should it come late, it is answered before the next click in the software manager.
answer_update_box() {
  find_window "$BOX_TITLE" || return 0
  say "the program's own update box is up: \"知道了\""
  click_in "$window" "$BOX_LATER_X" "$BOX_LATER_Y"
}
box_deadline=$((SECONDS + 20))
until [ "$SECONDS" -ge "$box_deadline" ] || logged "[主推相关]浮出软件切换" || find_window "$BOX_TITLE"; do
  sleep 0.2
done
answer_update_box

begin switch-popup "waiting for the switch-over pop-up (1003, not installed: \"下载安装\")"
wait_for "switch-over pop-up" logged "[主推相关]浮出软件切换"
wait_for "switch-over pop-up at rest" popup_at_rest
note "popup switch $X $Y $WIDTH $HEIGHT"
shot switch-popup road-1-switch-popup.png
click_in "$window" "$SWITCH_DOWNLOAD_X" "$SWITCH_DOWNLOAD_Y"

begin manager "waiting for the software manager at 1003's row, then \"下载\""
wait_for "software manager" find_window "$MANAGER_TITLE"
manager="$window"
# Its rows are written once the page has loaded.
wait_for "software manager's rows" logged "[软件信息相关]显示版本等信息"
sleep 1
answer_update_box
mark=$(log_lines)
click_in "$manager" "$ACTION_X" "$(manager_row_y 1003)"

# The upgrade pop-up comes while 1003 downloads, and holds for 20 s only.
begin upgrade-popup "waiting for the upgrade pop-up (1002, installed and old: \"开始升级\")"
wait_for "upgrade pop-up" logged "[主推相关]浮出软件升级"
wait_for "upgrade pop-up at rest" popup_at_rest
note "popup upgrade $X $Y $WIDTH $HEIGHT"
shot upgrade-popup road-2-upgrade-popup.png
click_in "$window" "$UPGRADE_START_X" "$UPGRADE_START_Y"

begin download "waiting for 1003's download to be under way"
wait_for "download progress below 100" mid_download "$mark"
shot download road-3-download.png

begin install "waiting for 1003's download to end and its installer to run"
wait_for "end of 1003's download" logged "[软件下载]全部文件下载完成" "$mark"
wait_for "installer of 1003" logged "[软件下载]执行安装包程序 end" "$mark"
wait_for "1003 in the uninstall registry" registry_has 1003 InstallLocation
installed=$(log_lines)

begin update "\"更新\" for 1002 in the software manager"
# "开始升级" brought the manager up again, centred on the screen.
sleep 1
answer_update_box
mark=$(log_lines)
click_in "$manager" "$ACTION_X" "$(manager_row_y 1002)"
wait_for "updater for 1002" logged "[软件下载]调用updater.exe程序 end" "$mark"
wait_for "version 1.8.0 of 1002 in the registry" registry_is 1002 DisplayVersion 1.8.0
# The page reads the install state again 1.5 s after "100".
wait_for "1002's row read again" logged "SoftwareBox::GetSoftInfo 更新软件信息 strObjId = 1002" "$mark"
sleep 1
shot update road-4-updated.png
# The centred manager covers part of the icon bar: closed, as a user would.
click_in "$manager" "$MANAGER_CLOSE_X" "$MANAGER_CLOSE_Y"
wait_for "software manager closed" eval '! find_window "$MANAGER_TITLE"'

begin icon "waiting for 1003's icon in its enabled look"
# The status poll (every 5 s) sees the new client and redraws the icon bar.
wait_for "icon bar redrawn" logged "UpdateSoftwareIconStatus 软件安装情况变化" "$installed"
sleep 1
place_of "$main_window"
note "icon $ICON_ID $((X + ICON_X)) $((Y + ICON_Y)) $ICON_W $ICON_H"
shot icon road-5-icons.png

begin launch "a click on 1003's icon starts the client"
folder="$(registry_value 1003 InstallLocation)"
click_in "$main_window" $((ICON_X + ICON_W / 2)) $((ICON_Y + ICON_H / 2))
wait_for "start of the client (${folder}started.txt)" test -s "${folder}started.txt"

note "road done"
say "done in $((SECONDS - started)) s; its screenshots and road.log are in $demo"
