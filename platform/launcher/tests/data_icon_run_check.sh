#!/bin/sh
# The run command on the repository configuration, as scripts/run runs it:
# the status bar's data icon follows the data call (the dormant icon while
# the call is up, none once it has ended), the run's lines say so in that
# order and the handset exits 0; the dial-code step says who admits handsetkit.
# Arguments: the handset executable, the configuration file, a root folder.
set -u
handset="$1"
config="$2"
root="$3"
rm -rf "$root" "$root.out"
env -u HANDSET_DEBUG_ECHO "$handset" --config "$config" --root "$root" --ril-session --dial '##MAPLE' >"$root.out" 2>&1
rc=$?
grep -E "^(started handsetkit|a program places a data call|data call |status bar:|the program hangs the data call|the status bar's)" "$root.out"
fail() {
  echo "data icon run check: $1"
  exit 1
}
[ "$rc" -eq 0 ] || fail "the handset exited with $rc"
grep -qxF "started handsetkit with ##MAPLE; the session arbitrator (linkwarden) runs and admits it" "$root.out" ||
  fail "the dial-code step does not say that linkwarden admits handsetkit"
# The data call's lines, in the order they must come.
expected="a program places a data call (#777)
data call up; the simulated module's session goes dormant
status bar: data icon 405 (dormant)
the program hangs the data call up
data call ended; the simulated module's session is down
status bar: no data icon"
actual=$(grep -E "^(a program places a data call|data call |status bar:|the program hangs the data call)" "$root.out")
[ "$actual" = "$expected" ] || fail "the data call's lines are not the expected ones"
echo "data icon run check: the dormant icon came with the data call and went with its end"
