#!/usr/bin/env bash
# Publishes one release of quillvane into a folder laid out as the download server serves it:
#   OUT/v<VERSION>/quillvane-cli-v<VERSION>-x86_64-unknown-linux-gnu.tar.gz  (folder of the same
#       name holding the program `quillvane`)
#   OUT/v<VERSION>/quillvane-app-v<VERSION>-x86_64-unknown-linux-gnu.tar.gz  (with --app: a folder
#       of the same name holding `quillvane_app`, `quillvane` and, with --tray, `quillvane-tray`)
#   OUT/v<VERSION>/checksums.txt          (sha256sum lines of the release's archives)
#   OUT/v<VERSION>/checksums.txt.minisig  (minisign signature of checksums.txt)
#   OUT/latest.json                        ({"version": "<VERSION>"}, with "pub_date" when given,
#                                          unless --not-latest)
#
# usage: scripts/release.sh --key SECRET_KEY [--program PATH] [--version VERSION]
#                           [--archive FILE] [--app PATH [--tray PATH]] [--pub-date RFC3339]
#                           [--not-latest] OUT
#   --key      a minisign secret key without a password (minisign -G -W); the public half is
#              what a build trusts (cmake -DQUILLVANE_RELEASE_KEY=<its base64 line>)
#   --program  the program to ship (default: build/quillvane)
#   --version  the release's version (default: what the program's --version says)
#   --archive  ship this archive file as it is instead of packing the program
#   --app      also ship the desktop application, with the program and the tray beside it
#   --tray     the tray program the desktop application's archive carries
#   --pub-date the release's publication time, for the desktop application's update notice
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

key="" program="$here/build/quillvane" version="" archive="" app="" tray="" pub_date="" latest=1 out=""
while (($#)); do
  case "$1" in
    --key) key="$2"; shift 2 ;;
    --program) program="$2"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    --archive) archive="$2"; shift 2 ;;
    --app) app="$2"; shift 2 ;;
    --tray) tray="$2"; shift 2 ;;
    --pub-date) pub_date="$2"; shift 2 ;;
    --not-latest) latest=0; shift ;;
    -*) echo "release: unknown option $1" >&2; exit 2 ;;
    *) out="$1"; shift ;;
  esac
done
[ -n "$key" ] && [ -n "$out" ] || { echo "usage: release.sh --key SECRET_KEY [--program PATH] [--version V] [--archive FILE] [--not-latest] OUT" >&2; exit 2; }
if [ -z "$version" ]; then
  said="$("$program" --version)"
  version="${said#quillvane }"
fi

stem="quillvane-cli-v$version-x86_64-unknown-linux-gnu"
folder="$out/v$version"
mkdir -p "$folder"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# pack STEM NAME=PATH...: the folder STEM holding each PATH under its NAME, as STEM.tar.gz.
pack() {
  local name="$1"; shift
  mkdir "$work/$name"
  for member in "$@"; do
    cp "${member#*=}" "$work/$name/${member%%=*}"
    chmod 755 "$work/$name/${member%%=*}"
  done
  tar -C "$work" --owner=0 --group=0 --numeric-owner -czf "$folder/$name.tar.gz" "$name"
}
if [ -n "$archive" ]; then
  cp "$archive" "$folder/$stem.tar.gz"
else
  pack "$stem" "quillvane=$program"
fi
if [ -n "$app" ]; then
  members=("quillvane_app=$app" "quillvane=$program")
  [ -n "$tray" ] && members+=("quillvane-tray=$tray")
  pack "quillvane-app-v$version-x86_64-unknown-linux-gnu" "${members[@]}"
fi
(cd "$folder" && sha256sum -- *.tar.gz > checksums.txt)
rm -f "$folder/checksums.txt.minisig"
minisign -S -q -s "$key" -m "$folder/checksums.txt" -t "quillvane $version"
if ((latest)); then
  if [ -n "$pub_date" ]; then
    printf '{\n  "version": "%s",\n  "pub_date": "%s"\n}\n' "$version" "$pub_date" > "$out/latest.json"
  else
    printf '{\n  "version": "%s"\n}\n' "$version" > "$out/latest.json"
  fi
fi
echo "$folder/$stem.tar.gz"
