#!/bin/sh
# The quick first stage of the test command, before anything is built: the C++ sources as
# .clang-format has them, the service's PHP without syntax errors, and, when clang is there, a
# short bounded fuzz run of the JSON and URL readers.
set -eu
cd "$(dirname "$0")/.."
status=0
git ls-files -z 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' 'bench/*.cpp' |
    xargs -0 clang-format --dry-run --Werror || { echo "check-fast: format with clang-format -i" >&2; status=1; }
for file in $(git ls-files 'server/*.php' 'server/migrate'); do
    php -l "$file" > /dev/null || status=1
done
# The checkout stands alone: no build file, script or test reaches a folder beside it.
if git grep -nE '\.\./shared|SOURCE_DIR\}?/\.\./' -- CMakeLists.txt cmake tests scripts bench tools src; then
    echo "check-fast: the lines above reach outside the checkout" >&2
    status=1
fi
if command -v clang++ > /dev/null 2>&1; then
    ./tests/fuzz/run.sh "${TANDREL_FUZZ_SECONDS:-20}" > /tmp/tandrel-fuzz.log 2>&1 || { tail -20 /tmp/tandrel-fuzz.log >&2; status=1; }
fi
exit $status
