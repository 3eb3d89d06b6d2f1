#!/bin/bash
# The command-line front end: exit codes, output channels and the bridge's argument checks.
set -u
cli="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" TANDREL_BASE_URL="http://127.0.0.1:9"
failures=0

check() {  # name expected-exit expected-stdout expected-stderr-pattern -- command...
    local name=$1 want_code=$2 want_out=$3 want_err=$4
    shift 5
    local out err code
    out=$("$@" 2>"$home/err"); code=$?
    err=$(cat "$home/err")
    if [[ $code != "$want_code" || $out != "$want_out" || ! $err =~ $want_err ]]; then
        echo "FAIL $name: exit $code, stdout [$out], stderr [$err]"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

check "app_info answers one JSON line" 0 \
    "{\"name\":\"Tandrel\",\"version\":\"2.0.0\",\"installDir\":\"$home/data/Tandrel/Games\",\"baseUrl\":\"http://127.0.0.1:9\",\"selfUpdate\":true,\"downloadLimitKib\":0}" '^$' -- \
    "$cli" app_info
check "set_install_dir trims and answers the stored text" 0 "\"$home/giochi\"" '^$' -- \
    "$cli" set_install_dir "{\"path\":\"  $home/giochi \"}"
check "the next run sees the stored folder" 0 "\"$home/giochi\"" '^$' -- \
    bash -c "\"$cli\" app_info | php -r 'echo json_encode(json_decode(stream_get_contents(STDIN), true)[\"installDir\"], JSON_UNESCAPED_SLASHES), PHP_EOL;'"
check "a command error is one line on stderr" 1 "" '^Indirizzo non valido\.$' -- \
    "$cli" open_url '{"url":"ftp://x"}'
check "a network failure gives the service text" 1 "" '^Server non raggiungibile\. Controlla la connessione\.$' -- \
    "$cli" online_players
check "a signed-out session is null" 0 "null" '^$' -- "$cli" session
check "a missing argument is refused like the bridge does" 1 "" '^Argomento mancante: path\.$' -- \
    "$cli" set_install_dir '{}'
check "a mistyped argument is refused like the bridge does" 1 "" '^Argomento non valido: url deve essere un testo\.$' -- \
    "$cli" open_url '{"url":1}'
check "an unknown command is a usage error" 2 "" 'comando sconosciuto: fly' -- "$cli" fly
check "arguments that are not an object are a usage error" 2 "" 'oggetto JSON' -- "$cli" open_url '["x"]'
check "broken JSON is a usage error" 2 "" 'oggetto JSON' -- "$cli" open_url '{"url":'
check "no command is a usage error" 2 "" 'manca il comando' -- "$cli"
check "arguments may come on standard input (a password never in the process list)" 1 "" \
    '^Server non raggiungibile\. Controlla la connessione\.$' -- \
    bash -c "printf '%s\n' '{\"username\":\"mario\",\"password\":\"segreta123\"}' | \"$cli\" login -"
check "a password given as an argument is warned about on standard error" 1 "" \
    'attenzione: una password sulla riga di comando.*Server non raggiungibile' -- \
    "$cli" login '{"username":"mario","password":"segreta123"}'
check "help's examples put no password on the command line" 1 "" '^$' -- \
    bash -c "\"$cli\" --help | grep 'tandrel-cli .*password'"
check "help shows standard input for sign-in" 0 "  tandrel-cli login - < credenziali.json" '^$' -- \
    bash -c "\"$cli\" --help | grep 'login -'"
check "arguments on standard input are checked like the others" 1 "" '^Argomento mancante: path\.$' -- \
    bash -c "echo '{}' | \"$cli\" set_install_dir -"
check "standard input past its limit is a usage error" 2 "" 'troppo lunghi' -- \
    bash -c "head -c 2000000 /dev/zero | \"$cli\" open_url -"
check "help lists the commands with their arguments" 0 "  change_password oldPassword=TESTO newPassword=TESTO" '^$' -- \
    bash -c "\"$cli\" --help | grep change_password"

if [[ $failures -ne 0 ]]; then
    echo "$failures failed"
    exit 1
fi
