#!/bin/sh
# clang-tidy's bug-prone and performance checks (.clang-tidy) over the programs' and tools' sources,
# using the compile commands of a configured build folder (default build/). Debian 12's clang 16
# knows C++23 as c++2b; its feature test for concepts is raised to what libstdc++ 12 asks before it
# offers std::expected, and asio is told its coroutines are there.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
tidy=$(command -v run-clang-tidy-16 || true)
if [ -z "$tidy" ]; then
    echo "tidy: run-clang-tidy-16 is missing (Debian package clang-tidy-16)" >&2
    exit 1
fi
"$tidy" -quiet -j 2 -p "$build" \
    -extra-arg=-std=c++2b -extra-arg=-Wno-unknown-warning-option \
    -extra-arg=-U__cpp_concepts -extra-arg=-D__cpp_concepts=202002L \
    -extra-arg=-DASIO_HAS_CO_AWAIT -extra-arg=-DASIO_HAS_STD_COROUTINE \
    "$(pwd)/(src|tools)/.*\.cpp\$" > /tmp/tandrel-tidy.log 2>&1 ||
    { grep -E "(error|warning): " /tmp/tandrel-tidy.log | sort -u >&2; exit 1; }
