#!/usr/bin/env bash
# Builds the door, lays out the demo BBS under build/demo and starts a local
# session in this terminal. Press 1 to build the full list, Q to leave.
# The list stays in build/demo/DOOR/LISTAR1.TXT; the logs go to
# build/demo/SF/CALLERS.LOG (private log) and build/demo/SF/HEYSYSOP.LOG.
# Only what the demo runs is built, not the tests; CMAKE_BUILD_PARALLEL_LEVEL
# sets the number of jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

scripts/setup-deps.sh
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target listara makedemobbs pkzip_adapter dsz_adapter

demo=$top/build/demo
rm -rf "$demo"
"$top/build/tools/makedemobbs" "$demo" >/dev/null

cd "$demo/DOOR"
export LISTARA_DRIVE_C="$demo"
export LISTARA_BBSNAME="${LISTARA_BBSNAME:-Corvane Demo BBS}"
export PATH="$top/build/adapters:$PATH"
exec "$top/build/listara" '/LOG=C:\SF\CALLERS.LOG' /sec=10 "$@"
