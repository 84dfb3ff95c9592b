#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt (or the packages named as
# arguments) that are missing; quiet and quick when everything is present already.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ $# -gt 0 ]]; then
  wanted=("$@")
else
  mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/packages.txt")
fi

not_installed() {
  local pkg status
  for pkg in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || echo "$pkg"
  done
}

mapfile -t missing < <(not_installed "${wanted[@]}")
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo env DEBIAN_FRONTEND=noninteractive)  # sudo drops the exported variable
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# A name apt resolves to another package (a virtual one) would never count as
# installed and send every run back to apt: refuse it here.
mapfile -t still < <(not_installed "${missing[@]}")
if [[ ${#still[@]} -gt 0 ]]; then
  echo "install-deps: still not installed after apt-get (name the real package in packages.txt): ${still[*]}" >&2
  exit 1
fi
