#!/bin/sh
# Installs what is missing, runs the quick checks (scripts/check-fast.sh), builds with warnings as
# errors, runs clang-tidy's checks (scripts/tidy.sh) and every test (unit, service, command line,
# end to end), then the Windows build's tests under wine.
# The tests that leave a lasting change on this machine (the .deb installed and removed with apt,
# the service's system accounts) run only with TANDREL_SYSTEM_TESTS=1; ctest reports them skipped.
# Set TANDREL_SANITIZE=1 to build into build-asan/ with AddressSanitizer and UBSan instead, or
# TANDREL_SANITIZE=thread for the backend's tests with ThreadSanitizer in build-tsan/.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# The quick checks first: formatting, the service's syntax, a short fuzz run.
./scripts/check-fast.sh
if [ "${TANDREL_SANITIZE:-0}" = 1 ]; then
    cmake -S . -B build-asan -G Ninja -DTANDREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
    cmake --build build-asan
    cd build-asan
elif [ "${TANDREL_SANITIZE:-0}" = thread ]; then
    # The backend's own threads and tasks; the window's toolkit is not built for ThreadSanitizer.
    cmake -S . -B build-tsan -G Ninja -DTANDREL_TSAN=ON -DTANDREL_WINDOW=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
    cmake --build build-tsan
    cd build-tsan
    export TSAN_OPTIONS="suppressions=$PWD/../tests/tsan.supp ${TSAN_OPTIONS:-}"
    exec ctest --output-on-failure -j2 -L 'unit|service' -E '^self_update$'
else
    ./scripts/build.sh -DTANDREL_WERROR=ON
    # The benchmarks are built (not run), so that one that no longer compiles fails here.
    cmake --build build --target benchmarks
    # clang-tidy's checks read the build's compile commands.
    ./scripts/tidy.sh build
    (cd build && ctest --output-on-failure -j2)
    # The Windows programs, cross-built, and their tests under wine.
    ./scripts/build-windows.sh -DTANDREL_WERROR=ON
    cd build-windows
fi
ctest --output-on-failure -j2
