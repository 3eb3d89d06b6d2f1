#!/bin/sh
# Runs the reference service for a Windows test under wine, as a program of the host: PORT and
# the data folder as the Windows test sees it (Z:\... for a host folder). The service ends, with
# every worker it started, when a file named "stop" appears in the data folder.
# Usage: reference_service.sh PORT WINDOWS-FOLDER
set -eu
data=$(printf '%s' "$2" | sed -e 's/^[Zz]://' -e 's/\\/\//g')
export TANDREL_REQUEST_LOG="$data/requests.log"
# The tests report made-up game ids without publishing a catalogue.
export TANDREL_CREDIT_UNPUBLISHED=on
setsid "$(dirname "$0")/../../server/serve" "$1" "$data" > /dev/null 2>&1 &
service=$!
while [ ! -e "$data/stop" ]; do sleep 0.1; done
kill -- "-$service" 2> /dev/null || kill "$service" 2> /dev/null || true
