#!/usr/bin/env bash
# Builds the Debian package korvane_<version>_<arch>.deb with dpkg-buildpackage,
# in a clean copy of the source tree, so the tree itself is never written to.
#
#   bash scripts/package.sh [OUTDIR]      (default: build/package, or
#                                          $KORVANE_BUILD_DIR/package)
#
# The .deb, .changes and .buildinfo files end up in OUTDIR; the path of the .deb
# is the last line printed. Installs what the build needs when it is missing.
# DEB_BUILD_OPTIONS is passed on (parallel=$(nproc) unless it says otherwise).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-${KORVANE_BUILD_DIR:-$root/build}/package}

"$root/scripts/install-deps.sh"
"$root/scripts/install-deps.sh" devscripts debhelper lintian appstream desktop-file-utils

mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
source=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Source)
upstream=${version%-*}
tree="$out/$source-$upstream"

# The files of the checkout (tracked or new, not ignored ones such as build/),
# else the whole tree without its build folders.
rm -rf "$tree"
mkdir -p "$tree"
if git -C "$root" rev-parse --show-toplevel >/dev/null 2>&1 &&
  [[ $(git -C "$root" rev-parse --show-toplevel) == "$root" ]]; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' -) |
    tar -C "$root" --null -T - -cf - | tar -C "$tree" -xf -
else
  tar -C "$root" --exclude='./build*' --exclude=./.git --exclude='./obj-*' -cf - . | tar -C "$tree" -xf -
fi

rm -f "$out/${source}_${version}"_*.deb "$out/${source}_${version}"_*.changes "$out/${source}_${version}"_*.buildinfo
if [[ " ${DEB_BUILD_OPTIONS:-} " != *" parallel="* ]]; then
  export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)"
fi
(cd "$tree" && dpkg-buildpackage -us -uc -b)

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb="$out/${source}_${version}_${arch}.deb"
[[ -f "$deb" ]] || { echo "package: dpkg-buildpackage made no $deb" >&2; exit 1; }
echo "$deb"
