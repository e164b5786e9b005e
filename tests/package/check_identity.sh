#!/usr/bin/env bash
# The version, licence, id, home page and contact are written in several
# files that nothing else ties together: the build's version, qlm --version,
# the Debian changelog and copyright, the AppStream metainfo, the desktop
# entry, NEWS.md and LICENSE. Each row below names one fact as two places
# say it; they must agree.
#
#   check_identity.sh SOURCE_DIR VERSION QLM
set -euo pipefail
src=$1
version=$2
qlm=$3
packaging=$src/packaging

# The id is what the program itself sets as its desktop file name.
id=$(sed -n 's/^inline constexpr std::string_view kAppId = "\(.*\)";$/\1/p' "$src/src/app/identity.h")
metainfo=$packaging/$id.metainfo.xml
desktop=$packaging/$id.desktop
version_text=$("$qlm" --version)

# First match of a sed expression in a file (empty when none).
first() { sed -n "$1" "$2" | head -n 1; }
# The value after "LABEL: " in qlm --version.
said() { sed -n "s/^$1: //p" <<<"$version_text"; }
# The address inside "Name <address>".
address() { sed -n 's/.*<\(.*\)>.*/\1/p' <<<"$1"; }

failed=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "check_identity: $1: expected '$2', found '$3'" >&2
    failed=1
  fi
}

for file in "$metainfo" "$desktop" "$packaging/$id.svg"; do
  if [ ! -f "$file" ]; then
    echo "check_identity: missing $file (named by the id $id)" >&2
    failed=1
  fi
done

# Version.
check "qlm --version" "qlm $version" "$(head -n 1 <<<"$version_text")"
check "packaging/changelog, newest entry" "$version" "$(first 's/^quillmarsh (\([^)]*\)).*/\1/p' "$packaging/changelog")"
check "metainfo, newest release" "$version" "$(first 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo")"
check "NEWS.md, newest heading" "$version" "$(first 's/^## \([^ ]*\).*/\1/p' "$src/NEWS.md")"
# The newest release is dated alike in the metainfo and NEWS.md.
check "metainfo and NEWS.md, newest date" \
  "$(first 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' "$metainfo")" \
  "$(first 's/^## [^ ]* (\(.*\))$/\1/p' "$src/NEWS.md")"

# Licence.
licence=$(said Licence)
check "qlm --version licence" "MIT" "$licence"
check "LICENSE" "$licence License" "$(head -n 1 "$src/LICENSE")"
check "metainfo project_license" "$licence" "$(first 's/.*<project_license>\(.*\)<\/project_license>.*/\1/p' "$metainfo")"
check "copyright, Files: *" "$licence" "$(sed -n '/^Files: \*$/,/^$/s/^License: //p' "$packaging/copyright")"
check "copyright line of LICENSE and qlm --version" "$(sed -n 3p "$src/LICENSE")" "$(sed -n 2p <<<"$version_text")"

# Id.
check "metainfo id" "$id" "$(first 's/.*<id>\(.*\)<\/id>.*/\1/p' "$metainfo")"
check "metainfo launchable" "$id.desktop" "$(first 's/.*<launchable type="desktop-id">\(.*\)<\/launchable>.*/\1/p' "$metainfo")"
check "desktop entry Icon" "$id" "$(first 's/^Icon=//p' "$desktop")"

# Home page and bug tracker.
home=$(said 'Home page')
check "metainfo homepage" "$home" "$(first 's/.*<url type="homepage">\(.*\)<\/url>.*/\1/p' "$metainfo")"
check "metainfo bugtracker" "$(said 'Report bugs')" "$(first 's/.*<url type="bugtracker">\(.*\)<\/url>.*/\1/p' "$metainfo")"
check "copyright Source" "$home" "$(first 's/^Source: //p' "$packaging/copyright")"
check "package Homepage" "$home" "$(first 's/^set(CPACK_DEBIAN_PACKAGE_HOMEPAGE \(.*\))$/\1/p' "$packaging/CMakeLists.txt")"

# Contact: the package's maintainer everywhere.
contact=$(first 's/^set(CPACK_PACKAGE_CONTACT "\(.*\)")$/\1/p' "$packaging/CMakeLists.txt")
check "copyright Upstream-Contact" "$contact" "$(first 's/^Upstream-Contact: //p' "$packaging/copyright")"
check "packaging/changelog, newest signature" "$contact" "$(first 's/^ -- \(.*>\)  .*/\1/p' "$packaging/changelog")"
check "metainfo update_contact" "$(address "$contact")" \
  "$(first 's/.*<update_contact>\(.*\)<\/update_contact>.*/\1/p' "$metainfo")"

exit "$failed"
