#!/usr/bin/env bash
# Lays out conf/ of a program folder from the plain sources in demo/conf/: the two
# plain files copied, the three others packed by our pack tool into ".ini.rar".
#   make-conf.sh PACK_TOOL PROGRAM_FOLDER PUSH_PORT WEB_PORT [SLOW_PUSH_PORT]
# (the second push server, listed first; PUSH_PORT when not given)
set -euo pipefail
pack="$1" dest="$2/conf" push_port="$3" web_port="$4" slow_push_port="${5:-$3}"
src="$(cd "$(dirname "$0")/conf" && pwd)"
mkdir -p "$dest"
fill() {
  sed -e "s/@PUSH_PORT@/$push_port/g" -e "s/@SLOW_PUSH_PORT@/$slow_push_port/g" -e "s/@WEB_PORT@/$web_port/g" "$1"
}
for plain in connectinfo.ini codesconfig.ini; do
  [ -e "$dest/$plain" ] || fill "$src/$plain" > "$dest/$plain"
done
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
for packed in siteinfo softwareinfo pageurlinfo; do
  fill "$src/$packed.ini" > "$tmp/$packed.ini"
  "$pack" "$tmp/$packed.ini" "$dest/$packed.ini.rar" >/dev/null
done
