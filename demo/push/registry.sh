#!/usr/bin/env bash
# Lays out the demo's uninstall registry and client folders: 1001 installed and
# current, 1002 installed but old, 1003 installed by version file only (none here,
# so it counts as missing), the rest not installed. Given the program's folder, the
# program itself too, one version older than the software list's.
#   registry.sh STATE_DIR [PROGRAM_FOLDER]    (prints the registry root)
set -euo pipefail
state="$1"
root="$state/registry"
keys="$root/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall"
rm -rf "$root" "$state/clients"
mkdir -p "$keys"
install_client() { # id exe version
  local folder="$state/clients/$1/"
  mkdir -p "$folder"
  printf '#!/bin/sh\necho "demo client %s"\n' "$1" > "$folder$2"
  chmod +x "$folder$2"
  printf '[values]\nDisplayVersion=%s\nInstallLocation=%s\nUninstallString=%s\n' \
    "$3" "$folder" "$folder$2 --uninstall" > "$keys/QuillonDemo$1.ini.tmp"
  mv "$keys/QuillonDemo$1.ini.tmp" "$keys/QuillonDemo$1.ini"
}
install_client 1001 wsjy 2.3.1
install_client 1002 ksjy 1.7.5
if [ -n "${2:-}" ]; then
  printf '[values]\nDisplayName=Quillon\nDisplayVersion=1.0.0\nInstallLocation=%s/\n' "${2%/}" > "$keys/Quillon.ini.tmp"
  mv "$keys/Quillon.ini.tmp" "$keys/Quillon.ini"
fi
echo "$root"
