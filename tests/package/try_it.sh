#!/usr/bin/env bash
# Runs the shell block of README.md's "Try it" section line by line, as a
# reader would type it, in one shell: from a scratch folder in which "build"
# names the build tree, so the block's paths work as written. Each line must
# exit 0; each line that starts a program of the build must print something
# on standard output, and no printed line may end in an empty tab-separated
# field (an offer the simulator does not have gives empty price cells). A
# line ending in "&" starts a server: the next line waits for its first line
# of output, as the block's reader waits for the address.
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
failed=0
n=0
for line in "${lines[@]}"; do
  [[ -z ${line// /} || $line == \#* ]] && continue
  n=$((n + 1))
  out="$scratch/out.$n"
  err="$scratch/err.$n"
  echo "\$ $line"
  if [[ $line == *'&' ]]; then
    eval "$line" >"$out" 2>"$err"
    for _ in $(seq 1 300); do
      [ -s "$out" ] && break
      sleep 0.1
    done
    status=0
    [ -s "$out" ] || status=1
  else
    eval "$line" >"$out" 2>"$err"
    status=$?
  fi
  sed 's/^/  /' "$out" | head -n 40
  if ((status != 0)); then
    echo "try_it: exit status $status: $line" >&2
    sed 's/^/  /' "$err" >&2
    failed=1
  fi
  if [[ $line == build/* ]]; then
    if [ ! -s "$out" ]; then
      echo "try_it: printed nothing: $line" >&2
      failed=1
    elif grep -q $'\t$' "$out"; then
      echo "try_it: a line ends in an empty field: $line" >&2
      grep -n $'\t$' "$out" | head -n 5 >&2
      failed=1
    fi
  fi
done
if ((n < 5)); then
  echo "try_it: only $n commands in the block" >&2
  failed=1
fi
exit "$failed"
