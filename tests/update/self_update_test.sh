#!/bin/bash
# The launcher replacing itself for real: a 2.0.1 build is published with tandrel-pack, and a
# 2.0.0 launcher (the command-line front end, in a folder of its own) finds it, downloads it,
# replaces itself and starts the new version. Also: a package that is not a ZIP rolls back, a
# digest mismatch and a failed download leave the launcher untouched.
# Usage: self_update_test.sh SOURCE-DIR BUILD-DIR
set -euo pipefail
src=$1
build=$2
source "$(dirname "$0")/../support/script_test.sh"

# A 2.0.1 build of the command-line launcher.
cmake -S "$src" -B "$work/build-201" -G Ninja -DTANDREL_VERSION=2.0.1 -DTANDREL_WINDOW=OFF -DTANDREL_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$work/build-201" --target tandrel-cli > /dev/null
mkdir -p "$work/release"
cp "$work/build-201/tandrel-cli" "$work/release/"

port=$(free_port)
base="http://127.0.0.1:$port"
"$build/tandrel-pack" launcher --www "$work/service/www" --version 2.0.1 --base-url "$base" \
    --changelog "Avvio piu rapido" "$work/release" > /dev/null
start_service "$src" "$port" "$work/service"

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TANDREL_BASE_URL="$base" TMPDIR="$work/tmp"
mkdir -p "$work/tmp" "$work/app"
install_old() { cp "$build/tandrel-cli" "$work/app/tandrel-cli"; rm -f "$work/app/tandrel-cli.old"; }
version_of() { "$work/app/tandrel-cli" app_info | php -r 'echo json_decode(stream_get_contents(STDIN), true)["version"];'; }

install_old
offer=$("$work/app/tandrel-cli" check_launcher_update)
check "2.0.0 is offered 2.0.1" grep -q '"version":"2.0.1"' <<< "$offer"

# A package that is not a ZIP, with its digest published: extraction fails, the executable is back.
good_zip=$(ls "$work/service/www/launcher/")
cp "$work/service/www/launcher/$good_zip" "$work/good.zip"
cp "$work/service/www/launcher_version.json" "$work/good.json"
echo "not a zip" > "$work/service/www/launcher/$good_zip"
sha=$(sha256sum "$work/service/www/launcher/$good_zip" | cut -d' ' -f1)
php -r '$v = json_decode(file_get_contents($argv[1]), true); $v["sha256"] = $argv[2]; echo json_encode($v);' \
    "$work/good.json" "$sha" > "$work/service/www/launcher_version.json"
set +e
out=$("$work/app/tandrel-cli" apply_launcher_update 2>&1)
code=$?
set -e
check "a package that is not a ZIP fails" [ "$code" = 1 ]
check "... with the extraction text" grep -q "Il pacchetto scaricato non e valido." <<< "$out"
check "... and the launcher is rolled back" [ "$(version_of)" = 2.0.0 ]
check "... without a leftover" [ ! -e "$work/app/tandrel-cli.old" ]

# The right package under a wrong digest: refused before anything changes.
cp "$work/good.zip" "$work/service/www/launcher/$good_zip"
set +e
out=$("$work/app/tandrel-cli" apply_launcher_update 2>&1)
code=$?
set -e
check "a digest mismatch is refused" grep -q "Il pacchetto scaricato non e valido." <<< "$out"
check "... and nothing changed" [ "$(version_of)" = 2.0.0 ]

# A download that fails.
cp "$work/good.json" "$work/service/www/launcher_version.json"
mv "$work/service/www/launcher/$good_zip" "$work/moved.zip"
set +e
out=$("$work/app/tandrel-cli" apply_launcher_update 2>&1)
set -e
check "a missing package cannot be downloaded" grep -q "Impossibile scaricare l'aggiornamento." <<< "$out"
check "... and nothing changed" [ "$(version_of)" = 2.0.0 ]
mv "$work/moved.zip" "$work/service/www/launcher/$good_zip"

# The real replacement: the old launcher answers null and ends; the new one starts.
"$work/app/tandrel-cli" apply_launcher_update > "$work/apply.out" 2> "$work/apply.err"
for _ in $(seq 1 50); do grep -q "tandrel-cli 2.0.1" "$work/apply.err" && break; sleep 0.1; done
check "the update answers null" [ "$(cat "$work/apply.out")" = null ]
check "the progress reached the installation" grep -q '"message":"Installazione aggiornamento...","percent":100' "$work/apply.err"
check "the new version started" grep -q "tandrel-cli 2.0.1" "$work/apply.err"
check "the program folder now holds 2.0.1" [ "$(version_of)" = 2.0.1 ]
check "the new program's start settled the old executable" [ ! -e "$work/app/tandrel-cli.old" ]
check "the update folder is gone" [ ! -e "$work/tmp/TandrelUpdate" ]

# Once more on a terminal: one line redrawn in place, with the package's size.
install_old
script -qec "'$work/app/tandrel-cli' apply_launcher_update" /dev/null > "$work/apply.tty"
tr '\r' '\n' < "$work/apply.tty" > "$work/apply.lines"
check "on a terminal the progress is one redrawn line" grep -q $'\r' "$work/apply.tty"
size=$(stat -c %s "$work/service/www/launcher/$good_zip" | awk '{ printf "%.1f", $1 / 1048576 }')
check "... up to the installation, with the package's size" \
    grep -qE "^Tandrel  100\.0%  $size di $size MB  Installazione aggiornamento\.\.\." "$work/apply.lines"
check "... without raw events" bash -c "! grep -q '^event launcher-update' '$work/apply.lines'"
check "... and 2.0.1 is in place again" [ "$(version_of)" = 2.0.1 ]

finish
