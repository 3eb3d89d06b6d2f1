#!/bin/bash
# The Windows tandrel-cli.exe under wine against the reference service on 127.0.0.1: a game
# published with tandrel-pack.exe, sign-in with the machine identifier from the registry's
# MachineGuid, install, launch of a Windows program whose arguments must arrive intact, and a
# self-update from this build to a 2.0.1 build of the same program.
# Usage: cli_test.sh SOURCE-DIR BUILD-DIR WINE64   (WINEPREFIX set by the caller)
set -euo pipefail
src=$1
build=$2
wine64=$3
source "$(dirname "$0")/../support/script_test.sh"
# A Windows program under wine; its text output with the Windows line ends made Unix ones.
win() { "$wine64" "$@" | tr -d '\r'; }
# A Unix path as Windows programs under wine see it (the Z: drive maps /).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
json_field() { php -r 'echo json_decode(stream_get_contents(STDIN), true)[$argv[1]] ?? "";' "$1"; }

port=$(free_port)
base="http://127.0.0.1:$port"
export TANDREL_BASE_URL="$base"
# Each run starts from no settings of its own.
roaming=$(win cmd /c echo %APPDATA%)
rm -rf "$(win winepath -u "$roaming")/Tandrel"

# The game: the argument printer as bin/game.exe, with arguments that need quoting.
mkdir -p "$work/game/bin" "$work/app"
cp "$build/tests/print_args.exe" "$work/game/bin/game.exe"
echo "dati" > "$work/game/data.txt"
args_file=$(windows_path "$work/args.txt")
win "$build/tandrel-pack.exe" publish --www "$(windows_path "$work/service/www")" --base-url "$base" \
    --id demo-win --name "Demo Windows" --version 1.0 --executable 'bin\game.exe' \
    --arg "$args_file" --arg "two words" --arg 'quote"inside' --arg 'trailing\' --arg "caffè" \
    --arg "" "$(windows_path "$work/game")" > "$work/pack.out"
check "tandrel-pack.exe publishes the game" grep -q "^Pubblicato demo-win 1.0" "$work/pack.out"

start_service "$src" "$port" "$work/service"

cp "$build/tandrel-cli.exe" "$work/app/tandrel-cli.exe"
cli() { win "$work/app/tandrel-cli.exe" "$@"; }

info=$(cli app_info)
check "app_info answers" [ "$(json_field version <<< "$info")" = "$(grep -m1 'set(TANDREL_VERSION' "$src/CMakeLists.txt" | grep -o '[0-9.]*' | head -1)" ]
check "the default install folder is under the local application data" \
    grep -q 'AppData\\\\Local\\\\Tandrel\\\\Games' <<< "$info"
check "a Linux path is not an absolute Windows folder" \
    bash -c "! '$wine64' '$work/app/tandrel-cli.exe' set_install_dir '{\"path\":\"/tmp/x\"}' 2>&1 | grep -q '^\"'"
games=$(windows_path "$work/games")
check "a drive path is" [ "$(cli set_install_dir "{\"path\":\"${games//\\/\\\\}\"}")" = "\"${games//\\/\\\\}\"" ]

# Sign-in sends the digest of the registry's MachineGuid.
win reg add 'HKLM\SOFTWARE\Microsoft\Cryptography' /v MachineGuid /t REG_SZ /d 'Tandrel-Test-Guid' /f /reg:64 > /dev/null
cli register '{"username":"giocatore","password":"segreta123","email":""}' > /dev/null
check "sign-in" [ "$(cli login '{"username":"giocatore","password":"segreta123"}')" = '"giocatore"' ]
hwid=$(php -r '$db = new PDO("sqlite:" . $argv[1]); echo $db->query("SELECT hwid FROM users")->fetchColumn();' "$work/service/tandrel.sqlite")
check "the machine identifier comes from MachineGuid" [ "$hwid" = "$(printf 'tandrel:Tandrel-Test-Guid' | sha256sum | cut -d' ' -f1)" ]

cli install_game '{"gameId":"demo-win"}' > /dev/null 2> "$work/install.err"
check "install" grep -q '"phase":"done"' "$work/install.err"
check "the game's files are in place" cmp -s "$work/games/demo-win/data.txt" "$work/game/data.txt"
check "status: ready" grep -q '"state":"ready","installed_version":"1.0"' <<< "$(cli game_status '{"gameId":"demo-win"}')"

# The command waits for the game (the one process watches it until it ends).
cli launch_game '{"gameId":"demo-win"}' > /dev/null 2> "$work/launch.err"
for _ in $(seq 1 100); do [ -s "$work/args.txt" ] && break; sleep 0.1; done
printf 'two words\nquote"inside\ntrailing\\\ncaffè\n\n' > "$work/args.expected"
check "the game got its arguments intact" cmp -s "$work/args.txt" "$work/args.expected"

# Self-update: a 2.0.1 build of the same program replaces this one.
[ -n "${SKIP_UPDATE:-}" ] && exit 0
cmake -S "$src" -B "$work/build-201" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/windows/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTANDREL_VERSION=2.0.1 -DTANDREL_TESTS=OFF -DTANDREL_WINDOW=OFF \
    -DTANDREL_DEPS="$build/deps" > "$work/build-201.log"
cmake --build "$work/build-201" --target tandrel-cli >> "$work/build-201.log"
mkdir -p "$work/release"
cp "$work/build-201/tandrel-cli.exe" "$work/release/"
win "$build/tandrel-pack.exe" launcher --www "$(windows_path "$work/service/www")" --version 2.0.1 \
    --base-url "$base" --changelog "Prova" "$(windows_path "$work/release")" > /dev/null
check "2.0.1 is offered" grep -q '"version":"2.0.1"' <<< "$(cli check_launcher_update)"
cli apply_launcher_update > "$work/apply.out" 2> "$work/apply.err" || true
check "the update answers null" [ "$(cat "$work/apply.out")" = null ]
for _ in $(seq 1 100); do grep -q "tandrel-cli 2.0.1" "$work/apply.err" && break; sleep 0.1; done
check "the new version started" grep -q "tandrel-cli 2.0.1" "$work/apply.err"
check "the program file now holds 2.0.1" [ "$(cli app_info | json_field version)" = 2.0.1 ]
# The old program stepped aside as .old; the next start of the new one, once the old one has
# ended, removes it.
cli --help > /dev/null 2>&1 || true
check "the next start settled the previous program" [ ! -e "$work/app/tandrel-cli.exe.old" ]

finish
