#!/bin/sh
# Builds the Windows programs and their tests into build-windows/ with MinGW-w64 (the C libraries
# from Debian's source packages the first time; extra CMake options may follow).
set -eu
cd "$(dirname "$0")/.."
cmake --preset windows "$@" >/dev/null
cmake --build build-windows
