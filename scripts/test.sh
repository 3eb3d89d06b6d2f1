#!/bin/sh
# Installs what is missing, builds and runs every test (unit, service, command line, end to end).
# Set TANDREL_SANITIZE=1 to build into build-asan/ with AddressSanitizer and UBSan instead.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
if [ "${TANDREL_SANITIZE:-0}" = 1 ]; then
    cmake -S . -B build-asan -G Ninja -DTANDREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
    cmake --build build-asan
    cd build-asan
else
    ./scripts/build.sh
    cd build
fi
ctest --output-on-failure -j2
