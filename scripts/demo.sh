#!/usr/bin/env bash
# Builds the qelps tool and runs its built-in demo (multiplex, demultiplex, check, print info).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target qelps
./build/tools/qelps/qelps demo
