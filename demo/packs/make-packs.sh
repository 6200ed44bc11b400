#!/usr/bin/env bash
# Lays out packs the way the download servers hold them, from plain client files:
#   make-packs.sh PACK_TOOL SOURCE_DIR OUT_DIR
# SOURCE_DIR/<id>/<kind>/... (kind "full" or "update") holds the unpacked files of
# one pack. Each file F (with its folder P below the pack) becomes
# OUT_DIR/packs/<id>/<kind>/P/F.rar, packed by PACK_TOOL (lx_pack), and a line of the
# pack's file list, which goes GBK-encoded into Updater.xml and packed beside them:
#   <File Name="F" Path="P/" ServerName="F.rar" ServerPath="P/" Hash=<CRC of F>
#         Size=<packed size> Version=<V> IsCompressed="1"/>
# V is the first line of SOURCE_DIR/<id>/version, "1.0" without it. Files are listed
# in byte order of their paths, except that an installer "setup.sh" at the top of a
# pack and its "setup.sh.sig" come last, in that order: Quillon starts the file that
# the last entry's name minus four characters names. For every pack a line
#   <id> <kind> <packed size of Updater.xml.rar> <CRC of Updater.xml> <bytes>
# goes to OUT_DIR/packs.txt: the figures the software list carries, <bytes> being
# what a download of the whole pack fetches (its packed files). Serve
# OUT_DIR/packs at /packs/ (web-site.sh does with its third argument); the pack's
# download path is then http://127.0.0.1:<port>/packs/<id>/<kind>/.
set -euo pipefail
pack="$1"
src="$(cd "$2" && pwd)"
mkdir -p "$3"
out="$(cd "$3" && pwd)"
rm -rf "$out/packs"
: > "$out/packs.txt"
export LC_ALL=C

# Sets the variable named $1 to $2 escaped for an attribute value (no subshell: the
# script makes one process per file only, lx_pack).
xml_text() {
  local v="${2//&/"&amp;"}"
  v="${v//</"&lt;"}"
  v="${v//>/"&gt;"}"
  printf -v "$1" '%s' "${v//\"/"&quot;"}"
}

# Packs the file $1 of $pack_dir into $dest and prints its line of the list.
list_file() {
  local rel="$1" name folder="" size crc
  name="${rel##*/}"
  [ "$rel" = "$name" ] || folder="${rel%/*}/"
  [ -d "$dest/$folder" ] || mkdir -p "$dest/$folder"
  read -r size crc < <("$pack" "$pack_dir/$rel" "$dest/$folder$name.rar")
  xml_text x_name "$name"
  xml_text x_folder "$folder"
  printf '    <File Name="%s" Path="%s" ServerName="%s.rar" ServerPath="%s" Hash="%s" Version="%s" Size="%s" IsCompressed="1"/>\n' \
    "$x_name" "$x_folder" "$x_name" "$x_folder" "$crc" "$x_version" "$size"
}

for pack_dir in "$src"/*/*/; do
  pack_dir="${pack_dir%/}"
  kind="${pack_dir##*/}"
  id="${pack_dir%/*}"
  id="${id##*/}"
  dest="$out/packs/$id/$kind"
  version="1.0"
  [ ! -s "$src/$id/version" ] || read -r version < "$src/$id/version"
  xml_text x_version "$version"
  mkdir -p "$dest"
  list="$dest/Updater.xml.utf8"
  {
    echo '<?xml version="1.0" encoding="gb2312"?>'
    echo '<Updater>'
    echo '  <Files>'
    while IFS= read -r -d '' file; do
      rel="${file#"$pack_dir"/}"
      case "$rel" in setup.sh | setup.sh.sig) continue ;; esac
      list_file "$rel"
    done < <(find "$pack_dir" -type f -print0 | sort -z)
    for rel in setup.sh setup.sh.sig; do
      [ ! -f "$pack_dir/$rel" ] || list_file "$rel"
    done
    echo '  </Files>'
    echo '</Updater>'
  } > "$list"
  iconv -f UTF-8 -t GBK "$list" > "$dest/Updater.xml"
  rm -f "$list"
  read -r size crc < <("$pack" "$dest/Updater.xml" "$dest/Updater.xml.rar")
  rm -f "$dest/Updater.xml"
  bytes=$(find "$dest" -type f ! -name Updater.xml.rar -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
  echo "$id $kind $size $crc $bytes" >> "$out/packs.txt"
done
