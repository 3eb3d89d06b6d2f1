#!/bin/bash
# Makes the wine prefix the Windows tests run in (once; wine's first start sets it up).
set -eu
export WINEPREFIX=$1 WINEDEBUG=-all
# Nothing of the prefix reaches the user's home: wine's menu builder makes its folders for menus,
# desktop entries and file types there when the prefix is made, and would fill them.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
mkdir -p "$WINEPREFIX"
# A virtual display for the whole run (DISPLAY in the tests' environment): wine's desktop process
# starts with the first program and keeps the display it found, so every program of the run,
# windows included, needs the same one from the start. `wine_stop` ends it.
export DISPLAY=${DISPLAY_FOR_WINE:-:87}
if [ ! -S "/tmp/.X11-unix/X${DISPLAY#:}" ]; then
    setsid Xvfb "$DISPLAY" -screen 0 1400x900x24 -nolisten tcp -br -nocursor \
        < /dev/null > "$WINEPREFIX/xvfb.log" 2>&1 &
    echo $! > "$WINEPREFIX/xvfb.pid"
    for _ in $(seq 1 100); do [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.05; done
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine64" wineboot --init > /dev/null 2>&1
fi
# One wine server for the whole run, started away from the test runner's output: wine's own
# processes (services, explorer) live as long as their server and keep whatever output they were
# started with, so a server started by a test would keep that test's output open, and the runner
# waiting for it, after the test has ended. `wine_stop` ends it.
server=$(dirname "$wine64")/wineserver64
[ -x "$server" ] || server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# A server left from an earlier program of this prefix may have started its desktop without the
# display: it is ended first.
"$server" -k > /dev/null 2>&1 || true
setsid "$server" -p < /dev/null > /dev/null 2>&1 || true
# The server takes a moment to answer after it starts.
for _ in 1 2 3 4 5; do
    "$wine64" cmd /c exit 0 < /dev/null > /dev/null 2>&1 && exit 0
    sleep 1
done
exit 1
