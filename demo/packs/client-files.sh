#!/usr/bin/env bash
# Writes the plain files of the demo's stand-in clients, one full and one update
# pack each, as make-packs.sh takes them:
#   client-files.sh DEST_DIR      (FILLER_BYTES: random bytes added to each full pack)
# Both packs hold the newest program (a shell script), its readme and a data file in
# a folder with a Chinese name (the same bytes an older installed copy has); the
# update pack adds its release notes. DEST_DIR/<id>/version holds the version the
# packs' lists give their files.
#
# The full pack also carries the client's installer, "setup.sh", and its checksum
# "setup.sh.sig", listed last: Quillon starts the file that the last entry's name
# minus four characters names. The installer copies the client into
# ${XDG_DATA_HOME:-~/.local/share}/quillon-demo/<id>/ and enters it in the uninstall
# registry (QUILLON_REGISTRY, else the default root) as a real installer would:
# "InstallLocation" with its trailing '/', "DisplayName", and "DisplayVersion" - or,
# for 1003, no version there but a packed "VerForQuillon.rar" in the install folder.
set -euo pipefail
dest="$1"
rm -rf "$dest"

# Writes the installer of one client into the folder $1.
write_installer() { # folder id exe version name version_file(0|1)
  local dir="$1"
  {
    cat <<EOF
#!/usr/bin/env bash
# Stand-in installer of the demo client $2 ($5 $4).
set -euo pipefail
here="\$(cd "\$(dirname "\$0")" && pwd)"
data="\${XDG_DATA_HOME:-\$HOME/.local/share}"
dest="\$data/quillon-demo/$2/"
mkdir -p "\$dest/数据"
cp -f "\$here/$3" "\$here/说明.txt" "\$dest"
cp -f "\$here/数据/行情.dat" "\$dest/数据/"
chmod +x "\$dest/$3"
keys="\${QUILLON_REGISTRY:-\$data/quillon/registry}/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall"
mkdir -p "\$keys"
EOF
    if [ "$6" = 1 ]; then
      cat <<EOF
printf '[section]\\nversion=%s\\n' "$4" | gzip -n > "\$dest/VerForQuillon.rar"
printf '[values]\\nDisplayName=%s\\nInstallLocation=%s\\n' "$5" "\$dest" |
EOF
    else
      cat <<EOF
printf '[values]\\nDisplayName=%s\\nDisplayVersion=%s\\nInstallLocation=%s\\n' "$5" "$4" "\$dest" |
EOF
    fi
    cat <<EOF
  iconv -f UTF-8 -t GBK > "\$keys/QuillonDemo$2.ini.tmp"
mv "\$keys/QuillonDemo$2.ini.tmp" "\$keys/QuillonDemo$2.ini"
echo "installed $5 $4 in \$dest"
EOF
  } > "$dir/setup.sh"
  chmod +x "$dir/setup.sh"
  (cd "$dir" && sha256sum setup.sh > setup.sh.sig)
}

while read -r id exe version version_file name; do
  mkdir -p "$dest/$id"
  printf '%s\n' "$version" > "$dest/$id/version"
  for kind in full update; do
    dir="$dest/$id/$kind"
    mkdir -p "$dir/数据"
    # The client says who it is and leaves a line in "started.txt" beside itself, so
    # that a start can be seen from outside.
    printf '#!/bin/sh\necho "demo client %s %s"\necho "demo client %s %s started $(date "+%%F %%T")" >> "$(dirname "$0")/started.txt"\n' \
      "$id" "$version" "$id" "$version" > "$dir/$exe"
    chmod +x "$dir/$exe"
    printf '演示客户端 %s，版本 %s。\n' "$id" "$version" > "$dir/说明.txt"
  done
  # The same bytes in both packs, a few KiB so that it is packed in earnest; the
  # full pack's copy then carries FILLER_BYTES (none unless set) that do not pack,
  # for the demo: over several of grabkit's 1000 KB requests at PACK_RATE, the
  # software manager's progress can be watched.
  data="$dest/$id/full/数据/行情.dat"
  for i in $(seq 200); do printf '%s,%s,%d.%02d\n' "$id" "$i" $((i * 7 % 100)) $((i % 100)); done > "$data"
  cp -f "$data" "$dest/$id/update/数据/行情.dat"
  head -c "${FILLER_BYTES:-0}" /dev/urandom >> "$data"
  printf '%s 升级到 %s。\n' "$id" "$version" > "$dest/$id/update/升级说明.txt"
  write_installer "$dest/$id/full" "$id" "$exe" "$version" "$name" "$version_file"
done <<'CLIENTS'
1001 wsjy 2.3.1 0 网上交易
1002 ksjy 1.8.0 0 快速交易
1003 hqkhd 5.0.2 1 行情客户端
1004 qqjy 3.1.0 0 期权交易
1005 ggt 1.2.4 0 港股通
1006 lczd 4.0.0 0 理财终端
CLIENTS
