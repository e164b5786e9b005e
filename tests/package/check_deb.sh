#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it as a distribution
# would: lintian without errors, the menu entry through desktop-file-validate
# and the AppStream metainfo through appstreamcli, both without a remark of
# warning or error; then what the package must and must not hold.
#
#   check_deb.sh BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log" >&2
  exit 1
}
deb=$(ls "$scratch"/quillmarsh_*.deb)
echo "package: $(basename "$deb")"
failed=0

echo "--- lintian"
status=0
report=$(lintian --fail-on error --display-info "$deb" 2>&1) || status=$?
grep -v 'root privileges is not recommended' <<<"$report" || true
if ((status != 0)); then
  echo "check_deb: lintian reports errors" >&2
  failed=1
fi

dpkg-deb -x "$deb" "$scratch/root"

echo "--- desktop-file-validate"
id=io.github.quillmarsh.Quillmarsh
desktop=$scratch/root/usr/share/applications/$id.desktop
report=$(desktop-file-validate "$desktop" 2>&1) || failed=1
if [ -n "$report" ]; then
  echo "$report"
  failed=1
fi

echo "--- appstreamcli validate"
metainfo=$scratch/root/usr/share/metainfo/$id.metainfo.xml
# --no-net: the tests reach no outside host.
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || failed=1
echo "$report"
if grep -q '^[EW]:' <<<"$report"; then
  failed=1
fi

echo "--- contents"
for file in usr/bin/quillmarsh usr/bin/qlm usr/share/man/man1/quillmarsh.1.gz usr/share/man/man1/qlm.1.gz \
            usr/share/doc/quillmarsh/copyright usr/share/doc/quillmarsh/changelog.gz usr/share/doc/quillmarsh/NEWS.md.gz \
            usr/share/bash-completion/completions/qlm usr/share/icons/hicolor/scalable/apps/$id.svg \
            usr/lib/systemd/user/quillmarsh-watch.service usr/lib/systemd/user/quillmarsh-watch.timer; do
  if [ ! -f "$scratch/root/$file" ]; then
    echo "check_deb: missing $file" >&2
    failed=1
  fi
done
# The simulator is for tests and demos, not for the users of the package.
if [ -e "$scratch/root/usr/bin/store-sim" ]; then
  echo "check_deb: the package holds store-sim" >&2
  failed=1
fi
# The watch list's check runs the installed qlm.
if ! grep -qx 'ExecStart=/usr/bin/qlm watch check --fetch-rates --notify' \
     "$scratch/root/usr/lib/systemd/user/quillmarsh-watch.service" 2>/dev/null; then
  echo "check_deb: quillmarsh-watch.service does not run /usr/bin/qlm watch check" >&2
  failed=1
fi
# The programs name the package's version and its licence, and so do their
# manual pages; no placeholder address is left in what the package says.
package_version=$(dpkg-deb -f "$deb" Version)
for program in quillmarsh qlm; do
  said=$("$scratch/root/usr/bin/$program" --version) || true
  if [ "$(head -n 1 <<<"$said")" != "$program $package_version" ] || ! grep -qx 'Licence: MIT' <<<"$said"; then
    echo "check_deb: $program --version does not name $package_version and MIT: $said" >&2
    failed=1
  fi
  if ! zgrep -q 'Licence: MIT' "$scratch/root/usr/share/man/man1/$program.1.gz"; then
    echo "check_deb: $program(1) does not name the licence" >&2
    failed=1
  fi
done
while IFS= read -r -d '' file; do
  # grep reads to the end: with pipefail an early exit would fail zcat.
  if zcat -f "$file" | grep '\.invalid\b' >/dev/null; then
    echo "check_deb: ${file#"$scratch/root/"} names a placeholder address (.invalid)" >&2
    failed=1
  fi
done < <(find "$scratch/root/usr/share" -type f -print0)
# Each subcommand has its part of qlm's manual page.
for command in catalogue prices rates total history watch json xml; do
  if ! zcat "$scratch/root/usr/share/man/man1/qlm.1.gz" | grep -q "^\.SS \"qlm $command\""; then
    echo "check_deb: qlm(1) has no part for $command" >&2
    failed=1
  fi
done
exit "$failed"
