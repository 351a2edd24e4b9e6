#!/bin/sh
# The handset boots its default configuration: the radio driver loads the
# bridge by name and binds every function it needs (its debug output holds no
# "GetProcAddress failed" line), and the program's own output begins with the
# boot, not with lines about missing functions.
# Arguments: the handset executable, the configuration file, a root folder.
set -u
handset="$1"
config="$2"
root="$3"
rm -rf "$root" "$root.out" "$root.err"
"$handset" --config "$config" --root "$root" --list >"$root.out" 2>"$root.err"
rc=$?
if [ "$rc" -ne 0 ]; then
  echo "handset exited with $rc"
  cat "$root.out" "$root.err"
  exit 1
fi
if ! grep -q "modembridge dll is attached to a process" "$root.err"; then
  echo "the boot did not load the bridge"
  cat "$root.out" "$root.err"
  exit 1
fi
if grep -q "GetProcAddress failed" "$root.out" "$root.err"; then
  echo "the driver missed bridge functions:"
  grep -h "GetProcAddress failed" "$root.out" "$root.err"
  exit 1
fi
first=$(head -n 1 "$root.out")
case "$first" in
  "booted from "*) ;;
  *)
    echo "the output begins with: $first"
    exit 1
    ;;
esac
echo "the boot bound every bridge function; the output begins with: $first"
