#!/bin/sh
# The run command's program on the repository configuration: once the modem
# session is up, the linkwarden the shell's plug-in started at boot (not a
# second one started by name) answers a service tool's requests (printed as
# they come) and ends cleanly.
# Arguments: the handset executable, the configuration file, a root folder.
set -u
handset="$1"
config="$2"
root="$3"
rm -rf "$root" "$root.out"
env -u HANDSET_DEBUG_ECHO "$handset" --config "$config" --root "$root" --ril-session >"$root.out" 2>&1
rc=$?
grep "^linkwarden" "$root.out"
fail() {
  echo "linkwarden run command check: $1"
  exit 1
}
[ "$rc" -eq 0 ] || fail "the handset exited with $rc"
grep -qxF "linkwarden: started by its name" "$root.out" && fail "a second linkwarden was started by name"
for line in "linkwarden: runs, started by the shell's plug-in" "linkwarden: the modem is on" \
            "linkwarden:   HANDSETKIT_BEGIN_ACK (0)" "linkwarden:   HANDSETKIT_BEGIN_NACK (0)" \
            "linkwarden:   session ended" "linkwarden: ended with exit code 0"; do
  grep -qxF "$line" "$root.out" || fail "the output does not hold: $line"
done
echo "linkwarden run command check: the plug-in's instance admitted, refused the second request, ended"
