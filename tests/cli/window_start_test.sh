#!/bin/sh
# Without a display the window cannot start: the fatal text goes to standard error, exit non-zero.
set -u
out=$(env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME=/nonexistent "$1" 2>&1 >/dev/null)
code=$?
if [ "$code" -ne 0 ] && printf '%s\n' "$out" | grep -qx "errore nell'avvio di Tandrel"; then
    echo "ok   the window reports a failed start"
    exit 0
fi
echo "FAIL exit $code, stderr [$out]"
exit 1
