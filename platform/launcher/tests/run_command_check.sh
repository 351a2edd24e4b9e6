#!/bin/sh
# The README's run command as a newcomer runs it: scripts/run from the source
# tree, through its build step (which finds the tree built and only checks
# it), on the repository configuration. It exits 0 and its story tells every
# step, in order.
# Arguments: the source tree, the build folder, a root folder for the handset.
set -u
source="$1"
build="$2"
root="$3"
rm -rf "$root" "$root.out"
# The default build folder is the command's own; another one (a sanitizer
# build) is named to it.
if [ "$(cd "$build" && pwd -P)" = "$(cd "$source" && pwd -P)/build" ]; then
  (cd "$source" && env -u HANDSET_DEBUG_ECHO HANDSET_ROOT="$root" scripts/run) >"$root.out" 2>&1
else
  (cd "$source" && env -u HANDSET_DEBUG_ECHO HANDSET_ROOT="$root" HR_BUILD_DIR="$build" scripts/run) >"$root.out" 2>&1
fi
rc=$?
fail() {
  echo "run command check: $1"
  cat "$root.out"
  exit 1
}
[ "$rc" -eq 0 ] || fail "scripts/run exited with $rc"
# The story's lines, in the order they must come (other lines between them).
expected="RIL proxy session open on RIL1:
usbmodem attached the module
modem session is up
the SMS is sent
the far end answered: the call is connected
the call has ended
the call is connected
the call has ended
modem session closed
modem session is up again
linkwarden: the modem is on
started handsetkit with ##MAPLE; the session arbitrator (linkwarden) runs and admits it
handsetkit ended
settings control panel: 7 pages
status bar: data icon 405 (dormant)
data call ended; the simulated module's session is down
status bar: no data icon
linkwarden:   session ended
linkwarden: ended with exit code 0
shut down"
missing=$(printf '%s\n' "$expected" | awk -v out="$root.out" '
  BEGIN { while ((getline line < out) > 0) story[n++] = line }
  { while (at < n && story[at] != $0) at++
    if (at == n) { print; exit }
    at++ }')
[ -z "$missing" ] || fail "the story does not say, in its place: $missing"
echo "run command check: scripts/run built the handset and told its whole story"
