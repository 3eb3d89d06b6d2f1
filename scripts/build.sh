#!/bin/sh
# Configures and builds everything into build/ (extra CMake options may follow).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja "$@" >/dev/null
cmake --build build
