#!/usr/bin/env bash
# Runs one fuzz target (or all) with libFuzzer for a while:
#   scripts/fuzz.sh [TARGET|all] [SECONDS]
# New inputs that reach new code are kept in tests/fuzz/corpus/TARGET; a
# crash is saved there too (crash-*), so that the test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-all}
seconds=${2:-60}

scripts/setup-deps.sh
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "Installing clang and its fuzzer runtime"
  $sudo apt-get update -qq && $sudo apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLISTARA_SANITIZE=ON -DLISTARA_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target $( [ "$target" = all ] && echo all || echo "fuzz_$target")

run_one() {
  local name=$1
  local corpus=tests/fuzz/corpus/$name
  mkdir -p "$corpus"
  echo "== fuzz_$name for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=0 build-fuzz/tests/fuzz/fuzz_"$name" "$corpus" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$corpus/" -print_final_stats=1
}

if [ "$target" = all ]; then
  for f in tests/fuzz/*_fuzz.cc; do
    n=$(basename "$f" _fuzz.cc)
    run_one "$n"
  done
else
  run_one "$target"
fi
