#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with. Idempotent: quiet and quick
# when everything is already there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-image-formats-plugins qt6-translations-l10n libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev zlib1g-dev libdeflate-dev libopenjp2-7-dev
  liblcms2-dev libxcb1-dev libgtest-dev libbenchmark-dev fonts-noto-cjk
  libjpeg-turbo-progs libimage-exiftool-perl exiv2 libtiff-tools imagemagick libopenjp2-tools libvips-tools dcraw liblcms2-utils xvfb xauth
  xdotool libglib2.0-bin dbus-daemon trash-cli python3 time
)
# gio reaches the trash through gvfs, which is left out (it brings systemd and udisks2 along); the
# trash checks use trash-cli where gio's trash does not work.
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
