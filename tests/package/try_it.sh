#!/usr/bin/env bash
# Runs the shell block of README.md's "Try it" section as one script, exactly
# as printed, as a reader who pastes it whole would: from a scratch folder in
# which "build" names the build tree, so the block's paths work as written.
# The block must exit 0; its output must hold what each command prints, and no printed line may end in an empty
# tab-separated field (an offer the simulator does not have gives empty
# price cells).
#
#   try_it.sh README.md BUILD_DIR
set -u
readme=$1
build_dir=$(cd "$2" && pwd)

scratch=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$scratch"' EXIT
ln -s "$build_dir" "$scratch/build"
export TMPDIR=$scratch

# The first ```sh block after the "## Try it" heading.
mapfile -t lines < <(awk '
  /^## Try it$/ { section = 1; next }
  section && /^## / { exit }
  section && !inblock && /^```sh$/ { inblock = 1; next }
  inblock && /^```$/ { exit }
  inblock { print }
' "$readme")
if ((${#lines[@]} == 0)); then
  echo "try_it: no \"sh\" block under \"## Try it\" in $readme" >&2
  exit 1
fi

cd "$scratch"
# As pasted: the whole block, in one shell, with no pause between lines.
printf '%s\n' "${lines[@]}" >"$scratch/block.sh"
echo "try_it: running the block of $readme:"
sed 's/^/  $ /' "$scratch/block.sh"
# -e: a line that fails fails the block, though a pasting reader would go on.
bash -e "$scratch/block.sh" >"$scratch/out" 2>"$scratch/err"
status=$?
sed 's/^/  /' "$scratch/out" | head -n 80
failed=0
if ((status != 0)); then
  echo "try_it: the block ended with exit status $status" >&2
  failed=1
fi
if ((failed)); then
  echo "try_it: its standard error:" >&2
  sed 's/^/  /' "$scratch/err" >&2
fi
if grep -q $'\t$' "$scratch/out"; then
  echo "try_it: a line ends in an empty field:" >&2
  grep -n $'\t$' "$scratch/out" | head -n 5 >&2
  failed=1
fi
# What each command prints: the address, catalogue rows, 24 rates, the
# price blocks with their ranking, the totals and the history.
for pattern in '^http://127\.0\.0\.1:[0-9]+$' $'^[^\t]+\t[^\t]+$' $'^TWD\t[0-9.]+$' $'^offer\t' $'^ranking\t' \
  $'^[^\t]+\t[0-9.]+$' $'^[0-9T:-]+Z\tUS\tUSD\t'; do
  if ! grep -Eq "$pattern" "$scratch/out"; then
    echo "try_it: no line of the form $pattern" >&2
    failed=1
  fi
done
exit "$failed"
