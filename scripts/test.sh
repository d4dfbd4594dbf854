#!/usr/bin/env bash
# The whole test run: dependencies, the normal and the sanitizer build, every
# test in both, and a Release build of everything as a packager makes it.
# Warnings are errors here. CMAKE_BUILD_PARALLEL_LEVEL sets the number of
# jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh --lintian

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
# Most tests spend their time waiting on a real line, a real clock or a
# program they started (a third of a core each, measured on two), so the
# tests run two to a core; the builds one.
test_jobs=$((jobs * 2))

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLISTARA_TESTS=ON -DLISTARA_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLISTARA_SANITIZE=ON -DLISTARA_TESTS=ON \
  -DLISTARA_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
# The packager's build: the default generator and -O3. Built, not tested:
# the two builds above run the tests.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DLISTARA_WERROR=ON >/dev/null
cmake --build build-release -j "$jobs"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build -j "$test_jobs" --output-on-failure --no-tests=error
# The Debian package is built and checked once, from the normal build: a
# package of sanitizer binaries is nothing anybody installs. So are the pool
# of real telnet clients and the downloads and sessions through real telnet
# clients, which exercise the clients and lrzsz more than the door (the
# codec they lean on has its own tests in both builds), and DOSBox running
# a BBS: the sanitizers have nothing of ours to look at in them. The
# sanitizer build runs one test process per suite (cmake/gtest_suites.cmake).
ctest --test-dir build-asan -j "$test_jobs" --output-on-failure --no-tests=error \
  -E '^(DebianPackage|TelnetPool|DosBox|Telnet/CrNulDownload|Telnet/ClientSession)$'

