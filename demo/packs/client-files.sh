#!/usr/bin/env bash
# Writes the plain files of the demo's stand-in clients, one full and one update
# pack each, as make-packs.sh takes them:
#   client-files.sh DEST_DIR
# An update pack holds the files of the install folder that changed: the newest
# program (a shell script), its readme, a data file in a folder with a Chinese name
# (the same bytes an older installed copy has) and the release notes. A full pack
# holds its installer: the client's files under client/, the installer setup.sh
# beside them, and setup.sh.sig, the installer's checksum. Files are listed in byte
# order, so setup.sh.sig is the pack's last file: the program starts the file whose
# name is the last one's without its last four characters.
set -euo pipefail
dest="$1"
rm -rf "$dest"

# The client's files, into $1.
client_files() { # folder id exe version
  mkdir -p "$1/数据"
  printf '#!/bin/sh\necho "demo client %s %s"\n' "$2" "$4" > "$1/$3"
  chmod +x "$1/$3"
  printf '演示客户端 %s，版本 %s。\n' "$2" "$4" > "$1/说明.txt"
  # The same bytes in both packs, a few KiB so that it is packed in earnest.
  for i in $(seq 200); do printf '%s,%s,%d.%02d\n' "$2" "$i" $((i * 7 % 100)) $((i % 100)); done > "$1/数据/行情.dat"
}

# The stand-in installer: copies client/ into clients/<id>/ beside the uninstall
# registry's root (the root as the program finds it) and writes the registry entry
# the software list names, QuillonDemo<id>, through a rename and in GBK.
installer() { # id exe version
  cat <<SCRIPT
#!/bin/sh
# Installs demo client $1 $3.
set -eu
pack="\$(cd "\$(dirname "\$0")" && pwd)"
root="\${QUILLON_REGISTRY:-\${XDG_DATA_HOME:-\$HOME/.local/share}/quillon/registry}"
folder="\$(dirname "\$root")/clients/$1/"
mkdir -p "\$folder"
cp -R "\$pack/client/." "\$folder"
chmod +x "\${folder}$2"
key="\$root/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall"
mkdir -p "\$key"
printf '[values]\nDisplayName=%s\nDisplayVersion=%s\nInstallLocation=%s\nUninstallString=%s\n' \\
  "演示客户端 $1" "$3" "\$folder" "\${folder}$2 --uninstall" | iconv -f UTF-8 -t GBK > "\$key/QuillonDemo$1.ini.tmp"
mv "\$key/QuillonDemo$1.ini.tmp" "\$key/QuillonDemo$1.ini"
SCRIPT
}

while read -r id exe version; do
  client_files "$dest/$id/update" "$id" "$exe" "$version"
  printf '%s 升级到 %s。\n' "$id" "$version" > "$dest/$id/update/升级说明.txt"
  full="$dest/$id/full"
  client_files "$full/client" "$id" "$exe" "$version"
  installer "$id" "$exe" "$version" > "$full/setup.sh"
  chmod +x "$full/setup.sh"
  (cd "$full" && sha256sum setup.sh > setup.sh.sig)
done <<'CLIENTS'
1001 wsjy 2.3.1
1002 ksjy 1.8.0
1003 hqkhd 5.0.2
1004 qqjy 3.1.0
1005 ggt 1.2.4
1006 lczd 4.0.0
CLIENTS
