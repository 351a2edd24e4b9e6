#!/bin/sh
# The run command's program on the repository configuration, from a fresh
# root and with no debug echo asked for: the modem session comes up, the
# output opens with the boot and holds the story and the notifications but no
# line of the drivers' debug output, which is in the shared log instead.
# Arguments: the handset executable, the configuration file, a root folder,
# and optionally a text the output must hold (what the module's technology shows).
set -u
handset="$1"
config="$2"
root="$3"
expected="${4:-}"
rm -rf "$root" "$root.out"
env -u HANDSET_DEBUG_ECHO "$handset" --config "$config" --root "$root" --ril-session >"$root.out" 2>&1
rc=$?
cat "$root.out"
fail() {
  echo "run command check: $1"
  exit 1
}
[ "$rc" -eq 0 ] || fail "the handset exited with $rc"
case "$(head -n 1 "$root.out")" in
  "booted from "*) ;;
  *) fail "the output does not open with the boot" ;;
esac
grep -qx "modem session is up" "$root.out" || fail "the modem session did not come up"
grep -q "^  notification RIL_NOTIFY_" "$root.out" || fail "no notification was printed"
if [ -n "$expected" ] && ! grep -qF "$expected" "$root.out"; then
  fail "the output does not hold: $expected"
fi
for text in "USBDeviceAttach" "modembridge dll" "KW USB" "KW Orlo" "Endpoint " "Fail to read from" "Port index" \
            "tickCount" "BulkOutThread" "GetProcAddress"; do
  if grep -qF "$text" "$root.out"; then
    fail "a driver debug line in the output: $(grep -F "$text" "$root.out" | head -n 1)"
  fi
done
iconv -f UTF-16LE -t UTF-8 "$root/QL_Log.log" | grep -q "modembridge dll is attached to a process" ||
  fail "the drivers' debug output is not in the shared log"
echo "run command check: the output opens with the boot, holds no debug line, and the log holds the debug output"
