#!/usr/bin/env bash
# Writes the plain files of the demo's stand-in clients, one full and one update
# pack each, as make-packs.sh takes them:
#   client-files.sh DEST_DIR
# Both packs hold the newest program (a shell script), its readme and a data file in
# a folder with a Chinese name (the same bytes an older installed copy has); the
# update pack adds its release notes.
set -euo pipefail
dest="$1"
rm -rf "$dest"
while read -r id exe version; do
  for kind in full update; do
    dir="$dest/$id/$kind"
    mkdir -p "$dir/数据"
    printf '#!/bin/sh\necho "demo client %s %s"\n' "$id" "$version" > "$dir/$exe"
    chmod +x "$dir/$exe"
    printf '演示客户端 %s，版本 %s。\n' "$id" "$version" > "$dir/说明.txt"
    # The same bytes in both packs, a few KiB so that it is packed in earnest.
    for i in $(seq 200); do printf '%s,%s,%d.%02d\n' "$id" "$i" $((i * 7 % 100)) $((i % 100)); done > "$dir/数据/行情.dat"
  done
  printf '%s 升级到 %s。\n' "$id" "$version" > "$dest/$id/update/升级说明.txt"
done <<'CLIENTS'
1001 wsjy 2.3.1
1002 ksjy 1.8.0
1003 hqkhd 5.0.2
1004 qqjy 3.1.0
1005 ggt 1.2.4
1006 lczd 4.0.0
CLIENTS
