#!/bin/bash
# The two packages as a player and the Debian tools see them: builds both (scripts/package.sh),
# checks the .deb with lintian and its desktop entry and AppStream file with their validators,
# installs the .deb with apt, runs the installed tools and window, removes it and looks for
# leftovers; then unpacks the .tar.gz, puts it in a private user's menu and takes it out again.
# Installs into this system as root, and leaves it as it found it: every package apt adds for the
# test is purged again on the way out, whatever failed; a Tandrel installed before is not touched
# (the installed checks are skipped then).
# Usage: package_test.sh SOURCE-DIR
set -euo pipefail
root=$(cd "$1" && pwd)
work=$(mktemp -d)
XVFB_PID=""
installed() { dpkg-query -W -f='${Status} ${Package}\n' 2>/dev/null | sed -n 's/^install ok installed //p' | sort; }
packages_before=$(installed)
cleanup() {
    [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null || true
    local added
    added=$(comm -13 <(echo "$packages_before") <(installed))
    if [[ -n "$added" ]]; then
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq $added > /dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
id=games.brask.tandrel.launcher
failures=0
check() {
    local what=$1
    shift
    if "$@" > "$work/out" 2>&1; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        sed 's/^/     /' "$work/out" | tail -20
        failures=$((failures + 1))
    fi
}

"$root/scripts/package.sh" > "$work/package.log" 2>&1 || { tail -30 "$work/package.log"; exit 1; }
deb=$(ls "$root"/packages/tandrel_*_amd64.deb)
tgz=$(ls "$root"/packages/tandrel-*-linux-x86_64.tar.gz)

# ---------- the .deb, as the Debian tools see it ----------
check "lintian finds no error in the .deb" lintian --fail-on error "$deb"
dpkg-deb -x "$deb" "$work/deb"
check "the desktop entry is valid" desktop-file-validate "$work/deb/usr/share/applications/$id.desktop"
check "the AppStream file is valid" appstreamcli validate --no-net "$work/deb/usr/share/metainfo/$id.metainfo.xml"
check "icons in the hicolor sizes" test -s "$work/deb/usr/share/icons/hicolor/48x48/apps/$id.png" \
    -a -s "$work/deb/usr/share/icons/hicolor/256x256/apps/$id.png"
check "manual pages for both tools" test -s "$work/deb/usr/share/man/man1/tandrel-cli.1.gz" \
    -a -s "$work/deb/usr/share/man/man1/tandrel-pack.1.gz"

source "$root/tests/support/virtual_display.sh"
start_virtual_display "$work"
window_shows() {
    dbus-run-session -- "$1" > "$work/window.log" 2>&1 &
    local pid=$! found=1
    for _ in $(seq 1 100); do
        if xwininfo -root -tree | grep -q '"Tandrel"'; then found=0; break; fi
        sleep 0.1
    done
    pkill -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return $found
}

# ---------- installed by apt ----------
export DEBIAN_FRONTEND=noninteractive
if grep -qx tandrel <<< "$packages_before"; then
    echo "skip the installed checks: Tandrel is installed on this machine and stays as it is"
else
check "apt-get installs the .deb" apt-get install -y -qq --no-install-recommends "$deb"
export XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" TANDREL_BASE_URL=http://127.0.0.1:9
check "the installed tandrel-cli answers app_info, without self-update" \
    bash -c 'tandrel-cli app_info | grep -q "\"version\":\"2.0.0\".*\"selfUpdate\":false"'
check "the installed tandrel-pack shows its help" bash -c 'tandrel-pack --help 2>&1 | grep -q "tandrel-pack publish"'
check "a packaged launcher does not replace itself" bash -c '
    ! tandrel-cli apply_launcher_update 2> "'"$work"'/err" &&
    grep -q "installato con il gestore dei pacchetti" "'"$work"'/err" &&
    test "$(stat -c %Y /opt/tandrel/BraskLauncher)" = "'"$(stat -c %Y "$work/deb/opt/tandrel/BraskLauncher")"'"'

check "the installed window starts and shows its title" window_shows /opt/tandrel/BraskLauncher

check "apt-get removes the package" apt-get remove --purge -y -qq tandrel
check "nothing is left behind" bash -c '! ls -d /opt/tandrel /usr/bin/tandrel-cli /usr/bin/tandrel-pack \
    /usr/share/applications/'"$id"'.desktop /usr/share/metainfo/'"$id"'.metainfo.xml \
    /usr/share/icons/hicolor/48x48/apps/'"$id"'.png /usr/share/doc/tandrel 2>/dev/null'
fi

# ---------- the .tar.gz, per user ----------
mkdir -p "$work/user/apps"
tar -xzf "$tgz" -C "$work/user/apps"
folder=$(ls -d "$work"/user/apps/tandrel-*)
export XDG_DATA_HOME="$work/user/data"
check "install.sh puts the launcher in the user's menu" "$folder/install.sh"
check "the user's desktop entry is valid and starts this folder's launcher" bash -c '
    desktop-file-validate "'"$XDG_DATA_HOME"'/applications/'"$id"'.desktop" &&
    grep -qF "Exec=\"'"$folder"'/BraskLauncher\"" "'"$XDG_DATA_HOME"'/applications/'"$id"'.desktop" &&
    test -s "'"$XDG_DATA_HOME"'/icons/hicolor/64x64/apps/'"$id"'.png"'
check "the unpacked launcher can update itself" bash -c '"'"$folder"'/tandrel-cli" app_info | grep -q "\"selfUpdate\":true"'
check "the unpacked window starts" window_shows "$folder/BraskLauncher"
check "install.sh --remove takes the entry away" bash -c '"'"$folder"'/install.sh" --remove &&
    ! test -e "'"$XDG_DATA_HOME"'/applications/'"$id"'.desktop"'

[[ $failures -eq 0 ]]
