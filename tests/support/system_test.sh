#!/bin/sh
# Runs a test that leaves a lasting change on this machine (packages installed and removed with
# apt, system accounts made) only when asked, with TANDREL_SYSTEM_TESTS=1 in the environment;
# otherwise it ends with 77, which ctest reports as skipped (the test's SKIP_RETURN_CODE). A test
# that ends with 77 itself is reported as failed, never as skipped. Listing a GoogleTest
# program's tests (--gtest_list_tests, as ctest discovers them) changes nothing and always runs.
# Usage: system_test.sh COMMAND [ARGUMENT...]
for arg; do
    [ "$arg" = --gtest_list_tests ] && exec "$@"
done
if [ "${TANDREL_SYSTEM_TESTS:-}" != 1 ]; then
    echo "Skipped: this test changes the machine it runs on; TANDREL_SYSTEM_TESTS=1 runs it."
    exit 77
fi
"$@"
status=$?
[ "$status" -eq 77 ] && exit 1
exit "$status"
