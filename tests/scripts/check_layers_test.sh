#!/usr/bin/env bash
# The include-layer check on small fixture trees: a clean tree passes (its server using the wire library and the
# file formats); an include of a higher layer, and a server file reaching past those two, each fail and are named.
set -euo pipefail
check=${1:?usage: check_layers_test.sh path/to/check-layers}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

make_tree() {
  rm -rf "$tree"/*
  mkdir -p "$tree/src/net" "$tree/src/session" "$tree/src/rooms" "$tree/server"
  echo 'set(KORVEX_LAYERS net session rooms)' >"$tree/CMakeLists.txt"
  printf '#include "net/Frame.h"\n#include "Local.h"\n' >"$tree/src/session/Logon.cpp"
  printf '#include "session/Logon.h"\n#include "rooms/Other.h"\n#include <QString>\n' >"$tree/src/rooms/Room.cpp"
  printf '#include "net/Command.h"\n#include "formats/VoicemailPackage.h"\n' >"$tree/server/Server.cpp"
}

expect() { # description, expected status, pattern the output must hold
  local out status=0
  out=$("$check" "$tree" 2>&1) || status=$?
  if [ "$status" != "$2" ] || ! grep -q -- "$3" <<<"$out"; then
    echo "FAIL: $1 (status $status, wanted $2; output: $out)"
    exit 1
  fi
  echo "ok: $1"
}

make_tree
expect "a tree that keeps the order passes" 0 "every include respects"

make_tree
printf '#include "rooms/Room.h"\n' >>"$tree/src/session/Logon.cpp"
expect "a lower layer including a higher one fails" 1 'src/session/Logon.cpp: includes "rooms/Room.h" (rooms is above session)'

make_tree
printf '#include "session/Logon.h"\n' >>"$tree/server/Server.cpp"
expect "the server reaching past the wire library and the formats fails" 1 'server/Server.cpp: includes "session/Logon.h"'
