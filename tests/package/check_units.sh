#!/usr/bin/env bash
# systemd-analyze verify on the watch list's user units, as systemd would load
# them for a user: their syntax, the program ExecStart names (this build's
# qlm) and the manual page Documentation names.
#
#   check_units.sh UNIT_DIR [QLM_MAN_PAGE]
set -euo pipefail
units=$(cd "$1" && pwd)
man_page=${2:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A user manager needs a runtime folder of its own.
mkdir -m 700 "$scratch/runtime"
man_check=(--man=no)
if [ -n "$man_page" ] && [ -f "$man_page" ]; then
  mkdir -p "$scratch/man/man1"
  cp "$man_page" "$scratch/man/man1/"
  man_check=(--man=yes)
fi

status=0
report=$(XDG_RUNTIME_DIR=$scratch/runtime MANPATH=$scratch/man \
  systemd-analyze verify --user "${man_check[@]}" "$units/quillmarsh-watch.service" "$units/quillmarsh-watch.timer" 2>&1) ||
  status=$?
if [ -n "$report" ]; then
  echo "$report"
fi
if ((status != 0)) || [ -n "$report" ]; then
  echo "check_units: systemd-analyze verify finds fault with the units" >&2
  exit 1
fi
# What the timer promises: daily, made up after a day off, spread over time.
for line in 'OnCalendar=daily' 'Persistent=true' 'RandomizedDelaySec='; do
  grep -q "^$line" "$units/quillmarsh-watch.timer" || { echo "check_units: the timer lacks $line" >&2; exit 1; }
done
grep -q '^ExecStart=.*/qlm watch check --fetch-rates --notify$' "$units/quillmarsh-watch.service" ||
  { echo "check_units: the service does not run qlm watch check --fetch-rates --notify" >&2; exit 1; }
echo "check_units: systemd-analyze verify finds nothing to say"
