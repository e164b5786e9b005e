#!/bin/sh
# Runs the program named by QLM_MAN_PROGRAM with the arguments help2man gives
# (--help, --version), leaving out the line that describes this machine (the
# data folder in use), so the manual page says the same on every machine.
"$QLM_MAN_PROGRAM" "$@" | sed '/^Data folder: /d'
