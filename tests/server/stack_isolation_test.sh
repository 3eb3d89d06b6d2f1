#!/bin/bash
# server/serve-stack on a machine shared with other PHP sites: its php-fpm workers obey only
# nginx's own account. Another account (www-data, under which every other PHP site of a Debian
# machine runs, or any other) cannot even open the pool's socket, so it can neither run a script
# of its own as the service's account nor send the PHP settings php-fpm would keep for every
# later request of the worker (an auto_prepend_file of php://input echoes each player's password
# in the sign-in answer). nginx's account runs nothing but the service's scripts. The logs in the
# data folder are private, also one an earlier version left readable under a permissive umask.
# Usage: stack_isolation_test.sh SOURCE-DIR   (as root, as serve-stack itself)
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
pid=""
cleanup() {
    [[ -n "$pid" ]] && { kill -- "-$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT
umask 022
chmod 755 "$work"
# Every account of the cases must be able to read the client and the scripts it names.
cp "$source_dir/tests/server/fastcgi_request.php" "$work/"
printf '<?php echo "ESEGUITO-DA-", posix_getpwuid(posix_geteuid())["name"], "\\n";\n' > "$work/altrui.php"
cp "$work/altrui.php" "$work/altrui.txt"
data="$work/dati"
mkdir -p "$data"
printf 'vecchio\n' > "$data/nginx-error.log"  # as an earlier version left it: 0644
port=$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo explode(":", stream_socket_get_name($s, false))[1];')

# One pool of one worker: whatever a case leaves in a worker meets the sign-in that follows.
TANDREL_FPM_POOLS=1 TANDREL_FPM_WORKERS=1 setsid "$source_dir/server/serve-stack" "$port" "$data" \
    > "$work/stack.log" 2>&1 &
pid=$!
for _ in $(seq 1 300); do (echo > "/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
api="http://127.0.0.1:$port/api"
form='username=condiviso&password=segreta-123'
curl -s -o /dev/null --data "$form" "$api/register.php"
socket="$data/run/fpm/pool-1.sock"
if [[ ! -S "$socket" ]]; then
    echo "FAIL the stack did not start: $(cat "$work/stack.log")"
    exit 1
fi
web_user=$(stat -c %U "$socket")
hostile='PHP_ADMIN_VALUE=allow_url_include=1\nauto_prepend_file=php://input'
failed=0

# what | account | SCRIPT_FILENAME | PHP settings sent | expected: refused (no connection) or
# not-run (the worker answers without running the file).
while IFS='|' read -r what account script settings expected; do
    set +e
    answer=$(runuser -u "$account" -- php "$work/fastcgi_request.php" "$socket" "$script" "$form" \
        ${settings:+"$settings"} 2>&1)
    rc=$?
    set -e
    case "$expected:$rc" in
        refused:3) echo "ok   $what" ;;
        not-run:0) if [[ "$answer" != *ESEGUITO-DA-* ]]; then echo "ok   $what"; else
                echo "FAIL $what: the worker ran it (${answer//$'\n'/ })"; failed=1; fi ;;
        *) echo "FAIL $what: expected $expected, client exit $rc (${answer//$'\n'/ })"; failed=1 ;;
    esac
done <<CASES
www-data sends PHP settings|www-data|$data/app/api/login.php|$hostile|refused
www-data runs a script of its own|www-data|$work/altrui.php||refused
another account sends PHP settings|nobody|$data/app/api/login.php|$hostile|refused
nginx's account names a script outside the service|$web_user|$work/altrui.php||not-run
nginx's account names a file that is no script|$web_user|$work/altrui.txt||not-run
CASES

answer=$(curl -s --data "$form" "$api/login.php")
if [[ "$answer" == '{"status":"success"'* && "$answer" != *segreta-123* ]]; then
    echo "ok   a sign-in afterwards answers only its envelope"
else
    echo "FAIL a sign-in afterwards answers: $answer"
    failed=1
fi

open_logs=$(find "$data" -maxdepth 1 -name '*.log' -perm /o=rwx -printf '%f %m ')
if [[ -z "$open_logs" && -e "$data/initdb.log" ]]; then
    echo "ok   the logs are private"
else
    echo "FAIL logs others can read: ${open_logs:-no initdb.log}"
    failed=1
fi
exit $failed
