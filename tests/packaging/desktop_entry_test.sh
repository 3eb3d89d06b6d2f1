#!/bin/bash
# install.sh of the per-user archive, run from folders whose names hold each character the Exec
# key of a freedesktop.org desktop entry treats specially: the entry must pass
# desktop-file-validate and, started by GLib's own reading of it, run the program in that folder.
# Usage: desktop_entry_test.sh SOURCE-DIR
set -euo pipefail
source_dir=$1
id=games.brask.tandrel.test
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"
failed=0

names=('con spazio' 'cento%per%cento' 'virgolette"doppie' "apice'singolo" 'dollaro$HOME' 'accento`grave`'
       'barra\rovescia' 'e&commerciale|tubo' 'punto;virgola' 'tab	ulato' $'a\ncapo' '%f%u%%' "tutto'%\"\$\`\\insieme")
for name in "${names[@]}"; do
    folder="$work/$name"
    mkdir -p "$folder/share/applications" "$folder/share/icons/hicolor/64x64/apps"
    cp "$source_dir/ui/assets/logo.png" "$folder/share/icons/hicolor/64x64/apps/$id.png"
    sed "s/@TANDREL_APP_ID@/$id/g" "$source_dir/packaging/install.sh.in" > "$folder/install.sh"
    sed -e "s/@TANDREL_APP_ID@/$id/g" -e 's/@TANDREL_DESKTOP_EXEC@/__TANDREL_EXEC__/' \
        "$source_dir/packaging/launcher.desktop.in" > "$folder/share/applications/$id.desktop.in"
    # The launcher stand-in writes down where it was started from.
    printf '#!/bin/sh\nprintf "%%s" "$0" > "%s/started"\n' "$work" > "$folder/BraskLauncher"
    chmod +x "$folder/install.sh" "$folder/BraskLauncher"
    rm -f "$work/started"
    shown=$(printf '%q' "$name")
    if ! "$folder/install.sh" > /dev/null; then
        echo "FAIL $shown: install.sh failed"; failed=1; continue
    fi
    entry="$XDG_DATA_HOME/applications/$id.desktop"
    if ! problems=$(desktop-file-validate "$entry" 2>&1) || [[ -n "$problems" ]]; then
        echo "FAIL $shown: $problems"; failed=1; continue
    fi
    gio launch "$entry" > /dev/null 2>&1 || true
    for _ in $(seq 1 50); do [[ -e "$work/started" ]] && break; sleep 0.1; done
    if [[ "$(cat "$work/started" 2>/dev/null)" != "$folder/BraskLauncher" ]]; then
        echo "FAIL $shown: started $(printf '%q' "$(cat "$work/started" 2>/dev/null)")"; failed=1; continue
    fi
    echo "ok   $shown"
done
exit $failed
