#!/bin/bash
# The Windows packages under wine, in a wine prefix of the test's own: both built and signed with
# a throwaway certificate, then the installer run silently (files, uninstall entry, Start menu
# shortcut), an upgrade that keeps the player's settings and games, an uninstall refused while the
# launcher's program is held, the uninstall that keeps them, and one that deletes them.
# Usage: installer_test.sh SOURCE-DIR BUILD-DIR   (BUILD-DIR: the Windows build, with its programs
#                                                   and tests/hold_file.exe)
set -euo pipefail
src=$1
build=$(cd "$2" && pwd)
source "$(dirname "$0")/../support/script_test.sh"
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# Nothing reaches the host's menus, and wine offers to download nothing.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
trap '"$server" -k > /dev/null 2>&1 || true; cleanup' EXIT

# Wine's output goes to a file: its own long-lived processes must hold no pipe of the test's.
log="$work/wine.log"
win() { "$wine64" "$@" >> "$log" 2>&1; }
# A command's output, its Windows line ends made Unix ones.
win_out() { "$wine64" "$@" > "$work/out" 2>> "$log" || true; tr -d '\r' < "$work/out"; }
win_var() { win_out cmd /c echo "%$1%" | tr -d '\n'; }
unix_path() { win_out winepath -u "$1" | tr -d '\n'; }
# Waits until the uninstaller's copy, which does the work after the first process has ended, is
# done: the wine server ends with the last program of the prefix.
wait_wine() { "$server" -w; }

"$wine64" wineboot --init >> "$log" 2>&1

# ---- The packages ----
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tandrel test" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2> /dev/null
if ! TANDREL_PACKAGES="$work/packages" TANDREL_SIGN_CERT="$work/cert.pem" \
    TANDREL_SIGN_KEY="$work/key.pem" "$src/scripts/package-windows.sh" "$build" > "$work/package.log" 2>&1; then
    cat "$work/package.log"
    echo "FAIL package-windows.sh"
    exit 1
fi
setup=$(echo "$work"/packages/Tandrel-*-setup.exe)
zip=$(echo "$work"/packages/Tandrel-*-windows-x86_64.zip)
version=${setup##*/Tandrel-}
version=${version%-setup.exe}
programs=(BraskLauncher.exe tandrel-cli.exe tandrel-pack.exe)
fails() { ! "$@"; }
signed() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" > /dev/null 2>&1; }

check "the installer and the zip are made" [ -f "$setup" -a -f "$work/packages/Tandrel-$version-windows-x86_64.zip" ]
check "the installer is signed" signed "$setup"
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
check "the zip holds the three programs and LEGGIMI.txt, nothing else" \
    [ "$(cd "$work/zip" && printf '%s ' *)" = "BraskLauncher.exe LEGGIMI.txt tandrel-cli.exe tandrel-pack.exe " ]
for p in "${programs[@]}"; do
    check "$p in the zip is signed" signed "$work/zip/$p"
done
check "LEGGIMI.txt is the packaging's" cmp -s "$work/zip/LEGGIMI.txt" "$src/packaging/windows/LEGGIMI.txt"
check "LEGGIMI.txt has Windows line ends" \
    [ "$(grep -c $'\r$' "$work/zip/LEGGIMI.txt")" = "$(wc -l < "$work/zip/LEGGIMI.txt")" ]

# ---- Install ----
local_win=$(win_var LOCALAPPDATA)
instdir_win="$local_win\\Programs\\Tandrel"
instdir=$(unix_path "$instdir_win")
localdata=$(unix_path "$local_win")
appdata=$(unix_path "$(win_var APPDATA)")
desktop=$(unix_path "$(win_var USERPROFILE)\\Desktop")
shortcut="$appdata/Microsoft/Windows/Start Menu/Programs/Tandrel.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tandrel'
check "wine's folders are known" [ -n "$local_win" -a -d "$localdata" -a -d "$appdata" ]

programs_installed() {
    for p in "${programs[@]}"; do cmp -s "$instdir/$p" "$work/zip/$p" || return 1; done
}

check "silent install" win "$setup" /S
check "the programs are in place, signed" programs_installed
check "the uninstaller is in place, signed" signed "$instdir/Uninstall.exe"
check "the Start menu shortcut, to the launcher" grep -Fqa "$instdir_win\\BraskLauncher.exe" "$shortcut"
check "no desktop shortcut in a silent install" [ ! -e "$desktop/Tandrel.lnk" ]

win_out reg query "$key" > "$work/entry"
value() { grep -Fxq "    $1    $2    $3" "$work/entry"; }
check "DisplayName" value DisplayName REG_SZ Tandrel
check "DisplayVersion" value DisplayVersion REG_SZ "$version"
check "Publisher" value Publisher REG_SZ Tandrel
check "DisplayIcon" value DisplayIcon REG_SZ "$instdir_win\\BraskLauncher.exe"
check "InstallLocation" value InstallLocation REG_SZ "$instdir_win"
check "UninstallString" value UninstallString REG_SZ "\"$instdir_win\\Uninstall.exe\""
check "QuietUninstallString" value QuietUninstallString REG_SZ "\"$instdir_win\\Uninstall.exe\" /S"
check "NoModify" value NoModify REG_DWORD 0x1
check "NoRepair" value NoRepair REG_DWORD 0x1
estimated=$(sed -n 's/^    EstimatedSize    REG_DWORD    0x\([0-9a-f]*\)$/\1/p' "$work/entry")
bytes=$(cat "$instdir"/* | wc -c)
difference=$((16#${estimated:-0} - bytes / 1024))
check "EstimatedSize is the folder's size in KiB" [ -n "$estimated" -a "$difference" -ge -4 -a "$difference" -le 4 ]

# ---- Upgrade ----
mkdir -p "$appdata/Tandrel" "$localdata/Tandrel/Games/demo"
printf '{\n  "install_dir": null,\n  "token": "t",\n  "username": "giocatore"\n}' > "$appdata/Tandrel/settings.json"
echo '{"version":"1.0"}' > "$localdata/Tandrel/Games/demo/install.json"
cp "$appdata/Tandrel/settings.json" "$work/settings.json"
kept() {
    cmp -s "$appdata/Tandrel/settings.json" "$work/settings.json" &&
        [ "$(cat "$localdata/Tandrel/Games/demo/install.json")" = '{"version":"1.0"}' ]
}
echo "older" > "$instdir/tandrel-pack.exe"
check "silent install over it" win "$setup" /S
check "the programs are replaced" programs_installed
check "the settings and the games are kept" kept

# ---- Uninstall refused while the launcher's program is in use ----
hold_win="$instdir_win\\BraskLauncher.exe"
"$wine64" "$build/tests/hold_file.exe" "$hold_win" -1 "Z:${work//\//\\}\\held" >> "$log" 2>&1 &
pids+=($!)
while [ ! -f "$work/held" ] && kill -0 "${pids[-1]}" 2> /dev/null; do sleep 0.1; done
check "the program is held" [ -f "$work/held" ]
# _?= runs the uninstaller itself, not a copy of it: its exit code is the test's to see.
check "the uninstaller refuses, with an error" fails win "$instdir/Uninstall.exe" /S "_?=$instdir_win"
check "nothing was removed" programs_installed
check "the entry is still there" win reg query "$key"
kill "${pids[-1]}"
wait "${pids[-1]}" || true

# ---- Uninstall ----
check "silent uninstall" win "$instdir/Uninstall.exe" /S
wait_wine
check "the program folder is gone" [ ! -e "$instdir" ]
check "the Start menu shortcut is gone" [ ! -e "$shortcut" ]
check "the uninstall entry is gone" fails win reg query "$key"
check "the settings and the games are kept" kept

# ---- Uninstall that deletes the games and the settings ----
# The games folder the player chose, with a letter beyond ASCII (settings.json is UTF-8): only
# the launcher's game folders in it go.
chosen="$WINEPREFIX/drive_c/Giochi Però/Tandrel"
mkdir -p "$chosen/demo" "$chosen/parziale/_chunks" "$chosen/Foto"
echo '{}' > "$chosen/demo/install.json"
echo "pacchetto" > "$chosen/parziale/_chunks/1.zip"
echo "non di Tandrel" > "$chosen/Foto/foto.jpg"
mkdir -p "$appdata/Tandrel"
printf '{\n  "install_dir": "C:\\\\Giochi Però\\\\Tandrel",\n  "token": null,\n  "username": null\n}' \
    > "$appdata/Tandrel/settings.json"
check "silent install again" win "$setup" /S
check "silent uninstall with /DELETEDATA" win "$instdir/Uninstall.exe" /S /DELETEDATA
wait_wine
check "the program folder is gone" [ ! -e "$instdir" ]
check "the settings are gone" [ ! -e "$appdata/Tandrel" ]
check "the local data and the default games folder are gone" [ ! -e "$localdata/Tandrel" ]
check "the game folders in the chosen folder are gone" [ ! -e "$chosen/demo" -a ! -e "$chosen/parziale" ]
check "the player's other files there are kept" [ -f "$chosen/Foto/foto.jpg" ]

finish
