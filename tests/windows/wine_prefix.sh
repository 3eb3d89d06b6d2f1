#!/bin/bash
# Makes the wine prefix the Windows tests run in (once; wine's first start sets it up).
set -eu
export WINEPREFIX=$1 WINEDEBUG=-all
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine64" wineboot --init > /dev/null 2>&1
fi
"$wine64" cmd /c exit 0 > /dev/null 2>&1
