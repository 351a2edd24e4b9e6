#!/bin/sh
# The run command's build step on a folder configured afresh, as a newcomer's
# first scripts/run configures it: building the handset target builds every
# module that the repository configuration names (the drivers, the USB client
# drivers, the simulated module behind the bus, the shell's extension, the
# board libraries) and every one the handset loads by name itself. Nothing is
# built here: the build commands of the target are read from the folder.
# Arguments: the source tree, a scratch folder, cmake, ninja.
set -u
source="$1"
scratch="$2"
cmake="$3"
ninja="$4"
fail() {
  echo "handset modules check: $1"
  exit 1
}
rm -rf "$scratch"
"$cmake" -S "$source" -B "$scratch" -G Ninja -DCMAKE_MAKE_PROGRAM="$ninja" >"$scratch.log" 2>&1 ||
  { cat "$scratch.log"; fail "the source tree does not configure"; }
commands=$("$ninja" -C "$scratch" -t commands handset) || fail "ninja knows no handset target"

# The modules the configuration names: every string value (comments left out)
# that ends in .dll or .exe, with its folder dropped ("\\Windows\\shellpanel.dll").
named=$(grep -v '^[[:space:]]*;' "$source/config/handset.reg" |
  sed -n 's/^[^=]*=[[:space:]]*"\([^"]*\)"[[:space:]]*$/\1/p' | grep -iE '\.(dll|exe)$' |
  sed -e 's/.*\\//' -e 's/\.[^.]*$//' | sort -u)
[ -n "$named" ] || fail "config/handset.reg names no module"
# The modules the handset loads by name: the shared log's commonkit and the
# simulated module (the launcher), the radio driver's bridge, the programs'
# resource library, and the programs its story starts.
loaded="commonkit OrloApi modembridge dialogpack linkwarden handsetkit"

missing=""
for module in $named $loaded; do
  printf '%s\n' "$commands" | grep -q -- "-o modules/$module\.so\( \|$\)" || missing="$missing $module"
done
[ -z "$missing" ] || fail "building the handset target does not build:$missing"
echo "handset modules check: the handset target builds" $named $loaded
