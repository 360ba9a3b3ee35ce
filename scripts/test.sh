#!/usr/bin/env bash
# Builds the project and runs every test twice: a normal build (build/) and one with
# AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/), then the thread tests once more
# under ThreadSanitizer (build-tsan/, only the module test program). Fails on any failure or report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
python3 scripts/check_layers.py   # folders of src/ include only folders below them
python3 scripts/check_tool_syntax.py   # the tool reads stream syntax through the library only
JOBS=$(nproc)
export QELPS_FIXTURE_DIR="$PWD/.fixtures"   # peer-made inputs, shared by both runs
mkdir -p "$QELPS_FIXTURE_DIR"
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"
ctest --test-dir build -j "$JOBS" --output-on-failure

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQELPS_SANITIZE=ON -DQELPS_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
ctest --test-dir build-asan -j "$JOBS" --output-on-failure

# Threads calling one object at once: the module tests built with ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQELPS_TSAN=ON -DQELPS_BUILD_BENCH=OFF \
  -DQELPS_BUILD_TOOLS=OFF >/dev/null
cmake --build build-tsan -j "$JOBS" --target test_module
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ./build-tsan/tests/test_module \
  --gtest_filter='ObjectLock.*:ModuleEntryPoints.Threads*'
