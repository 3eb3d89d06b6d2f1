#!/bin/bash
# The Windows packages under wine, in a wine prefix of the test's own: both built, signed with a
# throwaway certificate and time-stamped by a local authority, the signing arguments for a key on
# a token; then the installer run silently without the WebView2 runtime (exit 3, the log's line;
# files, uninstall entry, Start menu shortcut), an upgrade that runs the packed bootstrapper and
# keeps the player's settings and games, installer and uninstaller refused while Tandrel runs from
# the install folder or its program is held, the uninstall that keeps the data, and ones that
# delete it: only the launcher's games of a shared games folder go, deep ones included.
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
# Signed with a throwaway certificate and time-stamped by a time-stamp authority of the test's own:
# `openssl ts -reply` behind PHP's server on 127.0.0.1, its certificate issued by a throwaway CA.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tandrel test" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2> /dev/null
tsa="$work/tsa"
mkdir "$tsa"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tandrel test TSA CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout "$tsa/ca.key" -out "$tsa/ca.pem" 2> /dev/null
openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Tandrel test TSA" \
    -keyout "$tsa/tsa.key" -out "$tsa/tsa.csr" 2> /dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' \
    > "$tsa/tsa.ext"
openssl x509 -req -in "$tsa/tsa.csr" -CA "$tsa/ca.pem" -CAkey "$tsa/ca.key" -CAcreateserial \
    -days 2 -extfile "$tsa/tsa.ext" -out "$tsa/tsa.pem" 2> /dev/null
echo 01 > "$tsa/serial"
cat > "$tsa/tsa.cnf" << END
[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
serial = $tsa/serial
crypto_device = builtin
signer_cert = $tsa/tsa.pem
certs = $tsa/ca.pem
signer_key = $tsa/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
ess_cert_id_alg = sha256
END
tsa_port=$(free_port)
TANDREL_TSA_CONFIG="$tsa/tsa.cnf" setsid php -S "127.0.0.1:$tsa_port" "$src/tests/windows/timestamp_server.php" \
    > "$tsa/server.log" 2>&1 &
pids+=(-$!)
for _ in $(seq 1 100); do (echo > "/dev/tcp/127.0.0.1/$tsa_port") 2> /dev/null && break; sleep 0.1; done
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

if ! TANDREL_PACKAGES="$work/packages" TANDREL_SIGN_CERT="$work/cert.pem" \
    TANDREL_SIGN_KEY="$work/key.pem" TANDREL_SIGN_TIMESTAMP="http://127.0.0.1:$tsa_port/" \
    TANDREL_WEBVIEW2_BOOTSTRAPPER="$build/tests/standin_bootstrapper.exe" \
    "$src/scripts/package-windows.sh" "$build" > "$work/package.log" 2>&1; then
    cat "$work/package.log" "$tsa/server.log"
    echo "FAIL package-windows.sh"
    exit 1
fi
setup=$(echo "$work"/packages/Tandrel-*-setup.exe)
zip=$(echo "$work"/packages/Tandrel-*-windows-x86_64.zip)
version=${setup##*/Tandrel-}
version=${version%-setup.exe}
programs=(BraskLauncher.exe tandrel-cli.exe tandrel-pack.exe)
fails() { ! "$@"; }
# Signed by the test's certificate, with a time stamp that the test's authority signed.
signed() {
    osslsigncode verify -CAfile "$work/cert.pem" -TSA-CAfile "$tsa/ca.pem" -in "$1" > "$work/verify" 2>&1 &&
        grep -q "^Timestamp Server Signature verification: ok" "$work/verify"
}

check "the installer and the zip are made" [ -f "$setup" -a -f "$work/packages/Tandrel-$version-windows-x86_64.zip" ]
check "the installer is signed and time-stamped" signed "$setup"
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
check "the zip holds the three programs and LEGGIMI.txt, nothing else" \
    [ "$(cd "$work/zip" && printf '%s ' *)" = "BraskLauncher.exe LEGGIMI.txt tandrel-cli.exe tandrel-pack.exe " ]
for p in "${programs[@]}"; do
    check "$p in the zip is signed and time-stamped" signed "$work/zip/$p"
done
check "LEGGIMI.txt is the packaging's" cmp -s "$work/zip/LEGGIMI.txt" "$src/packaging/windows/LEGGIMI.txt"
check "LEGGIMI.txt has Windows line ends" \
    [ "$(grep -c $'\r$' "$work/zip/LEGGIMI.txt")" = "$(wc -l < "$work/zip/LEGGIMI.txt")" ]

# ---- A key in hardware ----
# A stand-in osslsigncode records its arguments (one call a line, tab-separated) and copies its
# input: every signature, the uninstaller's and the installer's included, names the PKCS#11
# module and the key's pkcs11: address, and asks both time-stamp services in turn.
mkdir "$work/fake"
cat > "$work/fake/osslsigncode" << 'END'
#!/bin/sh
printf '%s\t' "$@" >> "$FAKE_SIGN_CALLS"
echo >> "$FAKE_SIGN_CALLS"
while [ $# -gt 1 ]; do
    case $1 in -in) in=$2 ;; -out) out=$2 ;; esac
    shift
done
cp "$in" "$out"
END
chmod +x "$work/fake/osslsigncode"
touch "$work/libtoken.so"
token_key="pkcs11:token=Tandrel%20release;object=firma;type=private"
sign_with_token() {  # key timestamp
    PATH="$work/fake:$PATH" FAKE_SIGN_CALLS="$work/calls" TANDREL_PACKAGES="$work/p11" \
        TANDREL_SIGN_CERT="$work/cert.pem" TANDREL_SIGN_KEY="$1" TANDREL_SIGN_TIMESTAMP="$2" \
        TANDREL_SIGN_PKCS11_MODULE="$work/libtoken.so" "$src/scripts/package-windows.sh" "$build" \
        >> "$work/p11.log" 2>&1
}
: > "$work/calls"
check "packages signed with a key on a token" \
    sign_with_token "$token_key" "http://127.0.0.1:1/a https://127.0.0.1:2/b"
every_call() { [ "$(grep -cF -- "$1" "$work/calls")" = 5 ]; }
check "five signatures: three programs, the uninstaller, the installer" [ "$(wc -l < "$work/calls")" = 5 ]
check "each names the module" every_call $'\t-pkcs11module\t'"$work/libtoken.so"$'\t'
check "each names the key on the token" every_call $'\t-key\t'"$token_key"$'\t'
check "each names the certificate" every_call $'\t-certs\t'"$work/cert.pem"$'\t'
check "each asks both time-stamp services" \
    every_call $'\t-ts\thttp://127.0.0.1:1/a\t-ts\thttps://127.0.0.1:2/b\t'
check "the installer is among them" grep -qF $'\t-in\t'"$work/p11/Tandrel-$version-setup.exe"$'\t' "$work/calls"
: > "$work/calls"
for bad in "$work/key.pem|" "$token_key|ftp://127.0.0.1/"; do
    check "refused before anything is signed: ${bad//|/ }" fails sign_with_token "${bad%%|*}" "${bad#*|}"
done
check "nothing was signed" [ ! -s "$work/calls" ]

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
# Runs a Windows program; its exit code.
status() {
    local code=0
    "$wine64" "$@" >> "$log" 2>&1 || code=$?
    echo "$code"
}
logged() { grep -Fq "$1" "$instdir/install.log"; }

# The prefix has no WebView2 runtime: the silent install succeeds all the same, and says so.
check "silent install without the WebView2 runtime ends with 3" [ "$(status "$setup" /S)" = 3 ]
check "the install log says why" logged "Microsoft Edge WebView2 Runtime non trovato: Tandrel non si avvia finche non e installato"
check "the programs are in place, signed" programs_installed
check "the uninstaller is in place, signed and time-stamped" signed "$instdir/Uninstall.exe"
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
bytes=$(cat "$instdir"/*.exe | wc -c)
difference=$((16#${estimated:-0} - bytes / 1024))
check "EstimatedSize is the folder's size in KiB" [ -n "$estimated" -a "$difference" -ge -4 -a "$difference" -le 4 ]

# ---- Upgrade, with the packed WebView2 bootstrapper (a stand-in that registers a runtime) ----
mkdir -p "$appdata/Tandrel" "$localdata/Tandrel/Games/demo"
printf '{\n  "install_dir": null,\n  "token": "t",\n  "username": "giocatore"\n}' > "$appdata/Tandrel/settings.json"
echo '{"version":"1.0"}' > "$localdata/Tandrel/Games/demo/install.json"
cp "$appdata/Tandrel/settings.json" "$work/settings.json"
kept() {
    cmp -s "$appdata/Tandrel/settings.json" "$work/settings.json" &&
        [ "$(cat "$localdata/Tandrel/Games/demo/install.json")" = '{"version":"1.0"}' ]
}
echo "older" > "$instdir/tandrel-pack.exe"
check "silent install over it with /WEBVIEW2 ends with 0" [ "$(status "$setup" /S /WEBVIEW2)" = 0 ]
win_out reg query 'HKCU\Software\Tandrel test' /v bootstrapper > "$work/bootstrapper"
check "the bootstrapper ran silently" grep -Eq 'MicrosoftEdgeWebview2Setup\.exe"? /silent /install$' "$work/bootstrapper"
check "the log says so" logged "Programma di Microsoft terminato con codice 0."
check "the programs are replaced" programs_installed
check "the settings and the games are kept" kept

# ---- Refused while Tandrel runs ----
# A program running from the install folder as BraskLauncher.exe, with no window and holding
# none of the installer's files: found among the processes by its path.
cp "$instdir/BraskLauncher.exe" "$work/BraskLauncher.exe"
cp "$build/tests/hold_file.exe" "$instdir/BraskLauncher.exe"
"$wine64" "$instdir_win\\BraskLauncher.exe" "Z:${work//\//\\}\\other" -1 "Z:${work//\//\\}\\running" >> "$log" 2>&1 &
pids+=($!)
while [ ! -f "$work/running" ] && kill -0 "${pids[-1]}" 2> /dev/null; do sleep 0.1; done
check "Tandrel runs" [ -f "$work/running" ]
echo "older" > "$work/older"
cp "$work/older" "$instdir/tandrel-pack.exe"
check "the installer refuses with 2" [ "$(status "$setup" /S)" = 2 ]
check "nothing was replaced" cmp -s "$work/older" "$instdir/tandrel-pack.exe"
check "the uninstaller refuses with 2" [ "$(status "$instdir/Uninstall.exe" /S "_?=$instdir_win")" = 2 ]
check "nothing was removed" [ -f "$instdir/tandrel-cli.exe" ]
check "the entry is still there" win reg query "$key"
kill "${pids[-1]}"
wait "${pids[-1]}" || true
wait_wine
cp "$work/BraskLauncher.exe" "$instdir/BraskLauncher.exe"
cp "$work/zip/tandrel-pack.exe" "$instdir/tandrel-pack.exe"

# The launcher's program held by another program (an antivirus) at the uninstall.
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
# A games folder the player chose, with a letter beyond ASCII, shared with other programs: another
# store's game with its own install.json (one the launcher would read as its record, too), another
# program's _chunks, photos, a folder listed but holding a record not the launcher's; and a game
# of the launcher's, recorded in its list as an install records it, whose files lie deeper than
# 260 characters, one read-only.
chosen_win='C:\Giochi Però\Tandrel'
chosen="$WINEPREFIX/drive_c/Giochi Però/Tandrel"
mkdir -p "$chosen/altro-negozio/salvataggi" "$chosen/scaricati/_chunks" "$chosen/Foto" "$chosen/preso"
echo '{}' > "$chosen/altro-negozio/install.json"
echo "partita" > "$chosen/altro-negozio/salvataggi/1.sav"
echo "pacchetto" > "$chosen/scaricati/_chunks/1.zip"
echo "non di Tandrel" > "$chosen/Foto/foto.jpg"
echo '{"version":1}' > "$chosen/preso/install.json"
record='{"version":"1.0","executable":"gioco.exe","launch_args":[],"chunks":{},"files":[]}'
deep="$chosen/demo"
for i in $(seq 1 12); do deep="$deep/cartella-profonda-numero-$i"; done
mkdir -p "$deep"
echo "$record" > "$chosen/demo/install.json"
echo "dati" > "$deep/dati.bin"
chmod a-w "$deep/dati.bin"
check "a game file's path is over 260 characters" [ "${#deep}" -gt $((260 + ${#WINEPREFIX})) ]
list_games() {
    printf '%s\n' "$chosen_win\\demo" "$chosen_win\\preso" "$local_win\\Tandrel\\Games\\demo" \
        > "$localdata/Tandrel/game_folders.txt"
}
list_games
printf '{\n  "install_dir": "C:\\\\Giochi Però\\\\Tandrel",\n  "token": null,\n  "username": null\n}' \
    > "$appdata/Tandrel/settings.json"
others_kept() {
    [ -f "$chosen/altro-negozio/install.json" ] && [ -f "$chosen/altro-negozio/salvataggi/1.sav" ] &&
        [ -f "$chosen/scaricati/_chunks/1.zip" ] && [ -f "$chosen/Foto/foto.jpg" ] &&
        [ -f "$chosen/preso/install.json" ]
}

# A game still in use keeps its folder, the list and the data: the uninstall ends with 3.
check "silent install again" win "$setup" /S
"$wine64" "$build/tests/hold_file.exe" "$chosen_win\\demo\\gioco.exe" -1 "Z:${work//\//\\}\\playing" >> "$log" 2>&1 &
pids+=($!)
while [ ! -f "$work/playing" ] && kill -0 "${pids[-1]}" 2> /dev/null; do sleep 0.1; done
check "a game is in use" [ -f "$work/playing" ]
check "silent uninstall with /DELETEDATA ends with 3" \
    [ "$(status "$instdir/Uninstall.exe" /S /DELETEDATA "_?=$instdir_win")" = 3 ]
check "the game in use is kept, and the list names it alone" \
    [ -f "$chosen/demo/install.json" -a "$(tr -d '\r' < "$localdata/Tandrel/game_folders.txt")" = "$chosen_win\\demo" ]
check "the settings are kept" [ -f "$appdata/Tandrel/settings.json" ]
check "the programs are gone all the same" [ ! -e "$instdir/tandrel-cli.exe" ]
kill "${pids[-1]}"
wait "${pids[-1]}" || true
wait_wine
rm -f "$chosen/demo/gioco.exe"

check "silent install again" win "$setup" /S
list_games
check "silent uninstall with /DELETEDATA" [ "$(status "$instdir/Uninstall.exe" /S /DELETEDATA)" = 0 ]
wait_wine
check "the program folder is gone" [ ! -e "$instdir" ]
check "the settings are gone" [ ! -e "$appdata/Tandrel" ]
check "the local data and the default games folder are gone" [ ! -e "$localdata/Tandrel" ]
check "the launcher's game is gone, deep files and all" [ ! -e "$chosen/demo" ]
check "the other programs' folders and files are kept" others_kept

finish
