#!/bin/sh
# Runs a command with a folder of this run's own: the folder given, with the
# process id appended, stands for every "@ROOT@" among the command's
# arguments. Two runs of one test (two test runs of one build folder at once,
# or one test run twice) never share their files.
# Arguments: the folder, then the command and its arguments.
set -u
root="$1-$$"
shift
rm -rf "$root"
mkdir -p "$(dirname "$root")"
for arg; do
  shift
  [ "$arg" = "@ROOT@" ] && arg="$root"
  set -- "$@" "$arg"
done
exec "$@"
