#!/usr/bin/env bash
# Publishes one release of quillvane into a folder laid out as the download server serves it:
#   OUT/v<VERSION>/quillvane-cli-v<VERSION>-x86_64-unknown-linux-gnu.tar.gz  (folder of the same
#       name holding the program `quillvane`)
#   OUT/v<VERSION>/checksums.txt          (sha256sum lines of the release's archives)
#   OUT/v<VERSION>/checksums.txt.minisig  (minisign signature of checksums.txt)
#   OUT/latest.json                        ({"version": "<VERSION>"}, unless --not-latest)
#
# usage: scripts/release.sh --key SECRET_KEY [--program PATH] [--version VERSION]
#                           [--archive FILE] [--not-latest] OUT
#   --key      a minisign secret key without a password (minisign -G -W); the public half is
#              what a build trusts (cmake -DQUILLVANE_RELEASE_KEY=<its base64 line>)
#   --program  the program to ship (default: build/quillvane)
#   --version  the release's version (default: what the program's --version says)
#   --archive  ship this archive file as it is instead of packing the program
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

key="" program="$here/build/quillvane" version="" archive="" latest=1 out=""
while (($#)); do
  case "$1" in
    --key) key="$2"; shift 2 ;;
    --program) program="$2"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    --archive) archive="$2"; shift 2 ;;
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
if [ -n "$archive" ]; then
  cp "$archive" "$folder/$stem.tar.gz"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/$stem"
  cp "$program" "$work/$stem/quillvane"
  chmod 755 "$work/$stem/quillvane"
  tar -C "$work" --owner=0 --group=0 --numeric-owner -czf "$folder/$stem.tar.gz" "$stem"
fi
(cd "$folder" && sha256sum -- *.tar.gz > checksums.txt)
rm -f "$folder/checksums.txt.minisig"
minisign -S -q -s "$key" -m "$folder/checksums.txt" -t "quillvane $version"
if ((latest)); then
  printf '{\n  "version": "%s"\n}\n' "$version" > "$out/latest.json"
fi
echo "$folder/$stem.tar.gz"
