#!/usr/bin/env bash
# Installs everything Quillvane needs to build and test on Debian 12. Idempotent and quiet:
# apt-get runs only when a package is missing, npm-carried SDKs are unpacked only once.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config ccache clang-16 libclang-rt-16-dev
  libfyaml-dev nlohmann-json3-dev libfmt-dev libpcre2-dev libonig-dev libicu-dev
  libssl-dev libcurl4-openssl-dev libboost1.81-dev libsodium-dev libarchive-dev minisign
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3-onnx python3-numpy curl ca-certificates git
  # the web front-end's browser tests drive Debian's Chromium (browsers cannot be downloaded);
  # DejaVu draws the few characters the page's own fonts lack, the same on every machine
  chromium fonts-dejavu-core
  # the desktop application: GTK 3, WebKitGTK 4.1, the Secret Service client, Brotli; and what
  # its tests run it under (a virtual X server, a session bus, a keyring, screenshots, keys, the
  # window's state through xprop, and a window manager, so that the frameless window's moves and
  # maximising are real; the window benchmark sends keys through XTest and reads pixels back)
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libbrotli-dev
  xvfb xauth dbus dbus-x11 gnome-keyring imagemagick xdotool x11-utils openbox libxtst-dev
  # dictation's microphone through PulseAudio's API (PipeWire's pulse server answers it too); its
  # tests run a PulseAudio daemon with a null sink, play speech into it and speak more with espeak-ng
  libpulse-dev pulseaudio pulseaudio-utils espeak-ng
  # the tray program: its notification-area icon (Ayatana AppIndicator) and its global shortcuts
  # (keybinder); its tests show the icon in a small tray host
  libayatana-appindicator3-dev libkeybinder-3.0-dev trayer
)
# Node.js and npm: this machine kind ships Node 20 with npm; Debian's own only when absent.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=""; [ "$(id -u)" = 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

"$here/scripts/fetch-deps.sh"

# The web front-end's packages, exactly as its lock file pins them; again only when the lock
# file changed since the last install.
web="$here/app/web"
if [ -f "$web/package-lock.json" ]; then
  stamp="$web/node_modules/.quillvane-lock"
  want="$(sha256sum "$web/package-lock.json" | cut -d' ' -f1)"
  if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
    echo "setup: installing the web front-end's packages" >&2
    (cd "$web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    echo "$want" >"$stamp"
  fi
fi
