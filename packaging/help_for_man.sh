#!/bin/sh
# Runs the program named by QLM_MAN_PROGRAM with the arguments help2man gives
# (--help, --version), leaving out the line that describes this machine (the
# data folder in use), so the manual page says the same on every machine.
# help2man joins the lines after --version's first into one paragraph; a
# blank line between them keeps the copyright, licence, home page and bug
# tracker on lines of their own in the page.
if [ "$1" = "--version" ]; then
  "$QLM_MAN_PROGRAM" "$@" | sed -e '1b' -e '$b' -e 'G'
else
  "$QLM_MAN_PROGRAM" "$@" | sed '/^Data folder: /d'
fi
