#!/usr/bin/env bash
# Builds the Debian package and checks it: lintian (no error; every warning is
# explained in docs/linux.md), no maintainer scripts, the Depends and
# Recommends, appstreamcli and desktop-file-validate on what it installs; then
# unpacks it with dpkg-deb -x into a folder of its own and runs the programs
# from there (installed_programs.py).
#
#   package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd -P)
build_dir=$(cd "$2" && pwd -P)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
work="$build_dir/package-test"
root=$(mktemp -d "${TMPDIR:-/tmp}/korvane-package-root-XXXXXX")
trap 'rm -rf "$root"' EXIT

fail() {
  echo "package test: $*" >&2
  exit 1
}

mkdir -p "$work"
log="$work/package.log"
if ! bash "$source_dir/scripts/package.sh" "$work" >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  fail "the package did not build (the whole log: $log)"
fi
deb=$(tail -n 1 "$log")
[[ -f "$deb" ]] || fail "package.sh named no package: $deb"
version=$(dpkg-deb -f "$deb" Version)
echo "built $deb"

# lintian: no error, and every warning (tag) named in docs/linux.md.
report=$(lintian --pedantic "${deb%.deb}.changes" 2>&1) || true
printf '%s\n' "$report"
if grep -q '^E: ' <<<"$report"; then fail "lintian reports errors"; fi
while read -r tag; do
  [[ -z "$tag" ]] && continue
  grep -qF "\`$tag\`" "$source_dir/docs/linux.md" || fail "lintian warns $tag, which docs/linux.md does not explain"
done < <(sed -n 's/^W: [^:]*: \([^ ]*\).*/\1/p' <<<"$report" | sort -u)

# Nothing runs at install or removal time.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E '(preinst|postinst|prerm|postrm|config)$' || true)
[[ -z "$scripts" ]] || fail "the package has maintainer scripts: $scripts"

# The engine is required, the per-user engine's daemon and updater recommended.
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
for needed in clamav clamdscan libqt6core6; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
for wanted in clamav-daemon clamav-freshclam; do
  grep -qE "(^|, )$wanted( |,|$)" <<<"$recommends" || fail "Recommends lacks $wanted: $recommends"
done

dpkg-deb -x "$deb" "$root"
for file in usr/bin/korvane usr/bin/korvane-sentry usr/bin/korvane-latest \
  usr/libexec/korvane/tickrun usr/libexec/korvane/tickrun-iso usr/libexec/korvane/korvane-relaunch \
  usr/libexec/korvane/korvane-engine-setup usr/libexec/korvane/korvane-treewatch; do
  [[ -x "$root/$file" && -f "$root/$file" ]] || fail "/$file is not installed as a program"
done
for file in usr/share/korvane/strings/korvane/en.strings usr/share/korvane/clamavEngineInstaller_vers.txt \
  usr/share/korvane/doc/help.html usr/share/icons/hicolor/scalable/apps/org.korvane.Korvane.svg \
  usr/share/kio/servicemenus/org.korvane.Korvane.scan.desktop usr/share/nemo/actions/korvane-scan.nemo_action \
  usr/share/man/man1/korvane.1.gz usr/share/man/man1/korvane-sentry.1.gz usr/share/man/man1/korvane-latest.1.gz; do
  [[ -f "$root/$file" ]] || fail "/$file is not installed"
done

appstreamcli validate --no-net "$root/usr/share/metainfo/org.korvane.Korvane.metainfo.xml" ||
  fail "appstreamcli does not validate the metainfo"
# The release notes and manual pages speak of the version packaged.
upstream=${version%-*}
release=$(sed -n 's:.*<release version="\([^"]*\)".*:\1:p' "$root/usr/share/metainfo/org.korvane.Korvane.metainfo.xml" |
  head -n 1)
[[ "$release" == "$upstream" ]] || fail "the metainfo's newest release is $release, the package is $upstream"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  zcat "$page" | head -n 1 | grep -qF "\"Korvane $upstream\"" || fail "$page is not of version $upstream"
done
entries=("$root"/usr/share/applications/*.desktop)
[[ ${#entries[@]} -eq 3 ]] || fail "expected three desktop entries, found: ${entries[*]}"
for entry in "${entries[@]}" "$root"/usr/share/korvane/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
  program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry" | head -n 1)
  [[ -x "$root/usr/bin/$program" ]] || fail "$entry starts $program, which is not in /usr/bin"
done
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' \
  "$root/usr/share/metainfo/org.korvane.Korvane.metainfo.xml")
[[ -f "$root/usr/share/applications/$launchable" ]] || fail "the metainfo launches $launchable, which is not installed"

/usr/bin/python3 "$here/installed_programs.py" "$source_dir" "$build_dir" "$root" "$upstream"
echo "package $deb: ok"
