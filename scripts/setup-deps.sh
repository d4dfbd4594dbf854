#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need,
# and only those that are missing. dosbox is for the tests of a BBS in a DOS
# emulator, which run it headless. --lintian adds lintian, which checks the
# Debian package in the test run; it brings a hundred packages with it, so
# the demo goes without.
set -euo pipefail

packages=(cmake make ninja-build g++ pkg-config libgtest-dev libncurses-dev libtermkey-dev libtelnet-dev
          zip unzip lrzsz socat tmux inetutils-telnet busybox tintin++ tf5 dosbox
          dpkg-dev file man-db)
if [ "${1:-}" = --lintian ]; then packages+=(lintian); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
