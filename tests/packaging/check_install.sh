#!/usr/bin/env bash
# Installs the build into a scratch folder as `cmake --install` does for users and checks
# what lands there: exactly the expected files with the usual permissions, a desktop entry
# and a metainfo file their validators accept and that point at installed files, icons of
# the size their folder names, and manual pages that render without warnings and document
# every option the programs' --help lists.
# Usage: check_install.sh BUILD_DIR EXPECTED_FILES
set -uo pipefail
build=$1
expected=$2
id=example.orvantis.cadmira

. "$(dirname "$0")/check_common.sh"

if ! DESTDIR="$scratch/tree" cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    echo "FAIL: cmake --install failed" >&2
    exit 1
fi
prefix=$scratch/tree/usr

# Exactly the expected files, nothing more.
if ! diff -u "$expected" <(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort); then
    fail "the installed files differ from $expected (- expected, + installed)"
fi

# Programs 0755, data 0644, folders 0755, whatever the umask.
while IFS= read -r entry; do
    mode=${entry%% *}
    path=${entry#* }
    case $path in
    ./bin/*) want=755 ;;
    *) [ -d "$prefix/$path" ] && want=755 || want=644 ;;
    esac
    [ "$mode" = "$want" ] || fail "$path has mode $mode, not $want"
done < <(cd "$prefix" && find . -mindepth 1 -printf '%m %p\n')

# The desktop entry: valid, starting an installed program, showing an installed icon.
desktop=$prefix/share/applications/$id.desktop
if ! out=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$out" ]; then
    fail "desktop-file-validate: $out"
fi
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$prefix/bin/$exec_name" ] || fail "the desktop entry starts '$exec_name', which is not installed"
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon_name.svg" ] ||
    fail "the desktop entry's icon '$icon_name' is not installed"

# The metainfo file: valid (without fetching the screenshots), naming the desktop entry.
metainfo=$prefix/share/metainfo/$id.metainfo.xml
if ! out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1); then
    fail "appstreamcli validate: $out"
fi
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo file does not name $id.desktop"

# Each PNG icon has the size of its folder.
for png in "$prefix"/share/icons/hicolor/*x*/apps/$id.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    want="${size%x*} x ${size#*x}"
    file "$png" | grep -q "PNG image data, $want," || fail "$png is not a $want PNG: $(file -b "$png")"
done

# Manual pages render without warnings.
for page in "$prefix"/share/man/man1/*.1.gz; do
    if ! out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) ||
        [ -n "$out" ]; then
        fail "$(basename "$page") renders with warnings: $out"
    fi
done

# Every option a program's --help lists is documented in its manual page.
documented() {  # documented PAGE OPTION
    zcat "$1" | grep -qF -- "$(sed 's/-/\\-/g' <<<"$2")"
}
options_of() {  # options_of HELP_TEXT: the long and short options it lists
    grep -oE '(^|[][ ,|])--?[a-zA-Z][a-zA-Z0-9-]*' <<<"$1" | sed 's/^[][ ,|]//' | sort -u
}
cli=$prefix/bin/cadmira-cli
cli_page=$prefix/share/man/man1/cadmira-cli.1.gz
help=$("$cli" --help)
commands=$(sed -n '/^Subcommands:/,/^$/p' <<<"$help" | awk 'NR > 1 && NF { print $1 }')
[ -n "$commands" ] || fail "cadmira-cli --help lists no commands"
for option in $(options_of "$help"); do
    documented "$cli_page" "$option" || fail "cadmira-cli.1 does not document $option"
done
for command in $commands; do
    documented "$cli_page" "$command" || fail "cadmira-cli.1 does not document the command $command"
    for option in $(options_of "$("$cli" "$command" --help)"); do
        documented "$cli_page" "$option" || fail "cadmira-cli.1 does not document $command $option"
    done
done
gui_help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/cadmira" --help)
for option in $(options_of "$gui_help"); do
    documented "$prefix/share/man/man1/cadmira.1.gz" "$option" || fail "cadmira.1 does not document $option"
done

[ "$failures" -eq 0 ] || exit 1
echo "install tree: $(wc -l <"$expected") files, validators and manual pages OK"
