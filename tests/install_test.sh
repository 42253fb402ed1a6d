#!/usr/bin/env bash
# Installs Morvane into a scratch prefix and checks each installed piece the way a desktop user
# meets it: the program's window and its icon in an X server, the desktop entry and the file
# managers' actions opening a folder, what opens folders afterwards, the folder launcher, the
# manual pages in English and Japanese. Then builds the .deb and reads its control fields,
# contents and copyright file.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(realpath "$1")
version=$2
here=$(cd "$(dirname "$0")" && pwd)
# Physical path: the program's working folder is compared with it.
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" > "$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install"; }

icon_sizes=(16 24 32 48 64 128 256)
installed=(
    bin/morvane
    bin/morvane-open-folder
    share/applications/morvane.desktop
    share/kio/servicemenus/morvane.desktop
    share/nemo/actions/morvane.nemo_action
    share/file-manager/actions/morvane.desktop
    share/icons/hicolor/scalable/apps/morvane.svg
    share/man/man1/morvane.1.gz
    share/man/man1/morvane-open-folder.1.gz
    share/man/ja/man1/morvane.1.gz
    share/man/ja/man1/morvane-open-folder.1.gz
    share/doc/morvane/copyright
    share/doc/morvane/changelog.gz
    share/lintian/overrides/morvane
    share/doc/morvane/ICU-copyright
    share/doc/morvane/qpdf-NOTICE.md
    share/doc/morvane/qpdf-LICENSE.txt
)
for size in "${icon_sizes[@]}"; do
    installed+=("share/icons/hicolor/${size}x$size/apps/morvane.png")
done
actual=$(cd "$prefix" && find . -type f -printf '%P\n' | sort)
[ "$actual" = "$(printf '%s\n' "${installed[@]}" | sort)" ] ||
    fail "installed files differ from the expected list:"$'\n'"$actual"
[ -x "$prefix/bin/morvane" ] && [ -x "$prefix/bin/morvane-open-folder" ] ||
    fail "the program or the launcher is not executable"

# Desktop entry: valid, and takes a folder through the launcher.
entry=$prefix/share/applications/morvane.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
for line in 'Exec=morvane-open-folder %f' 'Icon=morvane' \
    'Name=Morvane' 'Comment=Stamp page numbers and a text label on every PDF in a folder' \
    'Comment[ja]=フォルダ内のすべての PDF にページ番号と文字列を挿入します'; do
    grep -qxF "$line" "$entry" || fail "the desktop entry lacks the line: $line"
done
for key in 'Name\[ja\]' GenericName 'GenericName\[ja\]'; do
    grep -qE "^$key=.+" "$entry" || fail "the desktop entry has no $key"
done

# Installing never changes what opens folders. Another folder handler stays the default, as
# xdg-mime's own lookup (mimeinfo.cache, then the entries) and GLib's (GNOME's file manager) see
# it, with Morvane's entry in the handler's folder or in a folder listed before it, without the
# cache that update-desktop-database writes at installation and with it. The entry Morvane once
# had, which declared folders, must fail the same check, or the check proves nothing.
mime_home=$work/mime-home
files_entry='[Desktop Entry]
Type=Application
Name=Files
Exec=true %U
MimeType=inode/directory;'
mkdir -p "$work"/{handler,beside,morvane,old}/applications
for dir in handler beside; do
    printf '%s\n' "$files_entry" > "$work/$dir/applications/org.example.Files.desktop"
done
cp "$entry" "$work/beside/applications/"
cp "$entry" "$work/morvane/applications/"
{ cat "$entry"; echo 'MimeType=inode/directory;'; } > "$work/old/applications/morvane.desktop"
folder_handler() {  # tool (xdg-mime or gio), XDG_DATA_DIRS
    env -i PATH="$prefix/bin:$PATH" HOME="$mime_home" LC_ALL=C.UTF-8 XDG_DATA_DIRS="$2" \
        XDG_CONFIG_HOME="$mime_home/.config" XDG_DATA_HOME="$mime_home/.local/share" \
        bash -c 'if [ "$1" = xdg-mime ]; then xdg-mime query default inode/directory
                 else gio mime inode/directory | sed -n "s/^Default application for .*: //p"; fi' \
        _ "$1"
}
for cache in without with; do
    tools=(xdg-mime)
    if [ "$cache" = with ]; then
        for dir in handler beside morvane old; do
            update-desktop-database "$work/$dir/applications"
        done
        tools+=(gio)  # GLib reads the associations from that cache only
    fi
    layouts=(
        # name of the layout | XDG_DATA_DIRS | the default for folders
        "Morvane's entry beside the handler's|$work/beside|org.example.Files.desktop"
        "Morvane's folder listed first|$work/morvane:$work/handler|org.example.Files.desktop"
        "Morvane's folder listed last|$work/handler:$work/morvane|org.example.Files.desktop"
        "an entry declaring folders, listed first|$work/old:$work/handler|morvane.desktop"
    )
    for layout in "${layouts[@]}"; do
        IFS='|' read -r name dirs expected <<< "$layout"
        for tool in "${tools[@]}"; do
            answer=$(folder_handler "$tool" "$dirs")
            [ "$answer" = "$expected" ] || fail "$tool, $cache mimeinfo.cache, $name:" \
                "folders open with '$answer', not $expected"
        done
    done
done

# File managers' actions on a folder, which offer Morvane there without making it the default:
# KDE's service menu, Nemo's action, and the file-manager action that Caja and PCManFM read,
# each running the launcher on one folder.
service_menu=$prefix/share/kio/servicemenus/morvane.desktop
nemo_action=$prefix/share/nemo/actions/morvane.nemo_action
fm_action=$prefix/share/file-manager/actions/morvane.desktop
[ -x "$service_menu" ] || fail "KDE ignores a service menu in a home prefix unless it is executable"
read_key() {  # file, group, key: the value as a key-file reader sees it
    /usr/bin/python3 -c 'import configparser, sys
keys = configparser.RawConfigParser(strict=True, interpolation=None)
keys.optionxform = str
keys.read(sys.argv[1], encoding="utf-8")
print(keys.get(sys.argv[2], sys.argv[3]))' "$@" || fail "$1 has no key $3 in [$2]"
}
checks=(
    # file | group | key | value
    "$service_menu|Desktop Entry|Type|Service"
    "$service_menu|Desktop Entry|MimeType|inode/directory;"
    "$service_menu|Desktop Entry|Actions|stampFolder;"
    "$service_menu|Desktop Action stampFolder|Name|Stamp the PDFs with Morvane"
    "$service_menu|Desktop Action stampFolder|Name[ja]|Morvane で PDF にスタンプを押す"
    "$service_menu|Desktop Action stampFolder|Icon|morvane"
    "$service_menu|Desktop Action stampFolder|Exec|morvane-open-folder %f"
    "$nemo_action|Nemo Action|Name|Stamp the PDFs with Morvane"
    "$nemo_action|Nemo Action|Name[ja]|Morvane で PDF にスタンプを押す"
    "$nemo_action|Nemo Action|Selection|s"
    "$nemo_action|Nemo Action|Extensions|dir;"
    "$nemo_action|Nemo Action|Exec|morvane-open-folder %F"
    "$nemo_action|Nemo Action|Quote|double"
    "$nemo_action|Nemo Action|Icon-Name|morvane"
    "$fm_action|Desktop Entry|Type|Action"
    "$fm_action|Desktop Entry|Name|Stamp the PDFs with Morvane"
    "$fm_action|Desktop Entry|Name[ja]|Morvane で PDF にスタンプを押す"
    "$fm_action|Desktop Entry|Icon|morvane"
    "$fm_action|Desktop Entry|Profiles|on_folder;"
    "$fm_action|X-Action-Profile on_folder|MimeTypes|inode/directory;"
    "$fm_action|X-Action-Profile on_folder|SelectionCount|=1"
    "$fm_action|X-Action-Profile on_folder|Exec|morvane-open-folder %f"
)
for check in "${checks[@]}"; do
    IFS='|' read -r file group key value <<< "$check"
    actual_value=$(read_key "$file" "$group" "$key")
    [ "$actual_value" = "$value" ] || fail "${file#"$prefix"/} [$group] $key is '$actual_value'"
done

# Icon: the SVG the entry names, well-formed, and PNG renderings of it at each size.
icon=$prefix/share/icons/hicolor/scalable/apps/morvane.svg
[ "$(file --brief --mime-type "$icon")" = image/svg+xml ] || fail "the icon is not an SVG"
/usr/bin/python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$icon" ||
    fail "the icon is not well-formed XML"
for size in "${icon_sizes[@]}"; do
    png=$prefix/share/icons/hicolor/${size}x$size/apps/morvane.png
    [[ "$(file --brief "$png")" == "PNG image data, $size x $size, "* ]] ||
        fail "the ${size}x$size icon is $(file --brief "$png")"
done

# Manual pages, as a reader gets them through `man NAME` in an English and in a Japanese locale
# (compiled into the scratch folder, so none needs installing): they render without a warning,
# say what the README says, and the launcher's page is the program's. man-db's seccomp sandbox
# is refused inside some containers; the pages are our own.
mkdir "$work/locale"
localedef -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8" || fail "localedef cannot make ja_JP.UTF-8"
read_page() {  # locale, name
    env -u LC_ALL -u LANGUAGE LOCPATH="$work/locale" LANG="$1" MANPATH="$prefix/share/man" \
        MAN_DISABLE_SECCOMP=1 MANWIDTH=80 man --warnings -P cat "$2" 2> "$work/man.err"
    [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man warns on $2 in $1"; }
}
english=$(read_page C.UTF-8 morvane)
japanese=$(read_page ja_JP.UTF-8 morvane)
# Texts are looked for in the paragraphs with their lines joined; in Japanese, which breaks
# lines between any two characters, with all spaces left out.
joined() { sed ':a; N; $!ba; s/\n */ /g' <<< "$1"; }
for text in 'MORVANE(1)' 'NAME' 'morvane-open-folder [folder]' '実行' "Morvane $version" \
    'ページ番号の追加が完了しました.' 'Report.PDF is skipped' 'a_pg.pdf gives a_pg_pg.pdf' \
    'action “Stamp the PDFs with Morvane” on a folder' 'usually the home folder' \
    'or Ctrl+P, opens a preview' 'The preview is made in memory and writes no file.' \
    'Ctrl+O or the folder button at the start of that line opens a folder chooser' \
    'Esc or the button 中止 stops the run' 'Save these two lines as ~/.local/share/nautilus/scripts/Morvane' \
    'with the command morvane-open-folder %f and tick Directories' \
    'ticked in the panel (Alt+S), each page of the copy takes the size' \
    'never type into a field while the panel is closed: they open it and act as they do there' \
    '残りを続ける (Alt+G) under it takes the run up where it ended' \
    '保存先 (Alt+O) chooses a folder for the copies' 'unless 文字列を右端でそろえる is ticked'; do
    grep -qF -- "$text" <<< "$(joined "$english")" ||
        fail "the English manual page does not show: $text"
done
for text in 'MORVANE(1)' '名前' 'morvane-open-folder[フォルダ]' '実行' "Morvane$version" \
    'ページ番号の追加が完了しました.' 'Report.PDFという名前のファイルは対象外' \
    'a_pg.pdfからはa_pg_pg.pdfが作られます' 'アクション「MorvaneでPDFにスタンプを押す」' \
    '通常はホームフォルダ' 'またはCtrl+Pで、設定の右側にプレビューが開き' \
    'プレビューはメモリ上で作られ、ファイルを書き込むことはありません。' \
    'Ctrl+Oまたはその行の先頭のフォルダのボタンでフォルダを選ぶダイアログが開きます' \
    'Escまたは中止ボタンで' '~/.local/share/nautilus/scripts/Morvaneとして保存し' \
    'コマンドmorvane-open-folder%fのアクションを追加し' \
    '元のページの大きさを保つ（Alt+S）を選ぶと、コピーの各ページは' \
    'パネルが閉じているときに押しても入力欄に文字を入力しません。パネルを開いて、開いているときと同じように働きます' \
    'その下の残りを続ける(Alt+G)で続きを処理できます' '保存先(Alt+O)でコピーを作るフォルダを選びます' \
    '文字列を右端でそろえるを選んだときは、文字列の右端の位置になります'; do
    grep -qF -- "$text" <<< "$(tr -d ' \n' <<< "$japanese")" ||
        fail "the Japanese manual page does not show: $text"
done
# The same content: every file name and path that one page mentions, the other does (the
# placeholder "name" is "名前" in Japanese).
mentions() {
    grep -oE '[~/.A-Za-z0-9_-]*[._/][A-Za-z0-9_.-]*[A-Za-z0-9_]' <<< "$1" |
        sed 's/^name\([._]\)/\1/' | sort -u
}
[ "$(mentions "$english")" = "$(mentions "$japanese")" ] || fail "the pages mention different" \
    "names:"$'\n'"$(diff <(mentions "$english") <(mentions "$japanese"))"
for locale in C.UTF-8 ja_JP.UTF-8; do
    [ "$(read_page "$locale" morvane-open-folder)" = "$(read_page "$locale" morvane)" ] ||
        fail "man morvane-open-folder does not show the program's page in $locale"
done
# whatis and apropos find the Japanese page by the line its NAME section gives.
summary='フォルダ内のすべての PDF にページ番号と文字列を挿入する'
ja_page=$prefix/share/man/ja/man1/morvane.1.gz
expected_summaries="$ja_page: \"morvane - $summary\""$'\n'
expected_summaries+="$ja_page: \"morvane-open-folder - $summary\""
[ "$(lexgrog "$ja_page")" = "$expected_summaries" ] ||
    fail "whatis reads the Japanese page as: $(lexgrog "$ja_page")"

# The licence: the full GPL-3 text in the tree.
cmp -s "$here/../COPYING" /usr/share/common-licenses/GPL-3 || fail "COPYING is not the GPL-3 text"

# Launcher logic, with a stand-in program beside a copy of the launcher that prints where it was
# started. Every folder name here would do harm if it reached a shell unquoted.
fake=$work/fake
mkdir "$fake"
cp "$prefix/bin/morvane-open-folder" "$fake/"
printf '#!/bin/sh\npwd -P\n' > "$fake/morvane"
chmod 755 "$fake/morvane"
weird_name="-a b 'c' \"d\" \$HOME \`touch injected\` \$(touch injected) ; touch injected"
weird=$work/$weird_name
mkdir "$weird" "$work/-" "$work/docs" "$work/elsewhere" "$work/elsewhere/docs"
touch "$work/file.pdf"
cases=(
    # name of the case | folder argument | folder the program must start in
    "absolute path with quotes, \$, backticks and a leading dash|$weird|$weird"
    "relative name with a leading dash|$weird_name|$weird"
    "relative name that is a lone dash, not the previous folder|-|$work/-"
    "relative name, not looked up in CDPATH|docs|$work/docs"
)
for case in "${cases[@]}"; do
    IFS='|' read -r name argument expected <<< "$case"
    started_in=$(cd "$work" && CDPATH=$work/elsewhere "$fake/morvane-open-folder" "$argument") ||
        fail "$name: the launcher failed"
    [ "$started_in" = "$expected" ] || fail "$name: started in '$started_in', not '$expected'"
done
[ "$(cd "$work/docs" && "$fake/morvane-open-folder")" = "$work/docs" ] ||
    fail "without a folder the launcher does not start the program in the current folder"
refusals=(
    # name of the case | expected status | expected message | arguments...
    "a file|1|morvane-open-folder: not a folder: $work/file.pdf|$work/file.pdf"
    "a missing path|1|morvane-open-folder: not a folder: $work/missing|$work/missing"
    "two folders|2|usage: morvane-open-folder [FOLDER]|$work/docs|$work/-"
)
for case in "${refusals[@]}"; do
    IFS='|' read -r -a fields <<< "$case"
    status=0
    out=$(cd "$work" && "$fake/morvane-open-folder" "${fields[@]:3}" 2> "$work/stderr.txt") ||
        status=$?
    [ "$status" = "${fields[1]}" ] || fail "${fields[0]}: exit status $status, not ${fields[1]}"
    [ -z "$out" ] || fail "${fields[0]}: the program was started anyway"
    [ "$(cat "$work/stderr.txt")" = "${fields[2]}" ] ||
        fail "${fields[0]}: said '$(cat "$work/stderr.txt")'"
done
[ ! -e "$work/injected" ] && [ ! -e "$weird/injected" ] && [ ! -e "$fake/injected" ] ||
    fail "a folder name was run as a command"

# The installed program in a real X server, started by the launcher and by the desktop entry as
# a file manager starts it (GLib's launcher fills in %f), and by an entry running the KDE action's
# command line. Xvfb has no window manager, so the window is closed with the WM_DELETE_WINDOW
# message a window manager's close button sends. The window carries the program's icon for task
# bars: the built-in one where no icon theme has one, the theme's where one has (a theme here
# whose icon is a blue square).
mkdir -p "$work/theme/icons/hicolor/48x48/apps"
printf '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48">%s</svg>' \
    '<rect width="48" height="48" fill="#0000ff"/>' > "$work/blue.svg"
rsvg-convert -w 48 -h 48 -o "$work/theme/icons/hicolor/48x48/apps/morvane.png" "$work/blue.svg"
printf '[Desktop Entry]\nType=Application\nName=Morvane action\nExec=%s\n' \
    "$(read_key "$service_menu" 'Desktop Action stampFolder' Exec)" > "$work/action.desktop"
# What the 48-pixel image of a window's _NET_WM_ICON shows: "blue" all over, the red "stamp" of
# Morvane's icon, or else the sizes the property holds.
window_icon='import sys
from Xlib import X, display
screen = display.Display()
window = screen.create_resource_object("window", int(sys.argv[1], 0))
values = window.get_full_property(screen.intern_atom("_NET_WM_ICON"), X.AnyPropertyType).value
images, i = {}, 0
while i < len(values):
    width, height = values[i], values[i + 1]
    images[width] = values[i + 2:i + 2 + width * height]
    i += 2 + width * height
rgb = [((p >> 16) & 255, (p >> 8) & 255, p & 255) for p in images.get(48, [])]
if rgb and all(p == (0, 0, 255) for p in rgb):
    print("blue")
elif any(abs(r - 0xc6) < 24 and g < 80 and b < 80 for r, g, b in rgb):
    print("stamp")
else:
    print("sizes", sorted(images))'
under_x() {
    set -euo pipefail
    export QT_QPA_PLATFORM=xcb
    window_of() {  # the settings window, not Qt's unmapped client leader named after the program
        timeout 30 xdotool search --sync --onlyvisible --name '^Morvane$' | head -1
    }
    pid_of() {  # window; Qt may name its window before it gives the pid
        for _ in $(seq 100); do
            xdotool getwindowpid "$1" 2> /dev/null && return 0
            sleep 0.1
        done
        fail "window $1 gives no pid"
    }
    check_started() {  # pid, how it was started
        [ "$(readlink "/proc/$1/exe")" = "$prefix/bin/morvane" ] ||
            fail "$2: the window is not the installed program's"
        [ "$(readlink "/proc/$1/cwd")" = "$weird" ] ||
            fail "$2: the program runs in '$(readlink "/proc/$1/cwd")'"
    }
    has_icon() {  # window; read whole first: grep -q closing the pipe early would fail it
        local property
        property=$(xprop -id "$1" _NET_WM_ICON)
        [[ $property == "_NET_WM_ICON(CARDINAL) = "* ]]
    }
    check_icon() {  # window, what it must show, how it was started
        for _ in $(seq 100); do  # Qt may name its window before it gives the icon
            has_icon "$1" && break
            sleep 0.1
        done
        has_icon "$1" ||
            fail "$3: the window has no _NET_WM_ICON"
        shows=$(/usr/bin/python3 -c "$window_icon" "$1")
        [ "$shows" = "$2" ] || fail "$3: the window's icon shows $shows, not $2"
    }
    close_and_wait_gone() {  # window, pid
        "$here/close_window.py" "$1"
        # Ended once it is gone or a zombie: what reaps a process we did not start is not ours.
        for _ in $(seq 100); do
            state=$(awk '/^State:/ { print $2 }' "/proc/$2/status" 2> /dev/null) || return 0
            [ -n "$state" ] && [ "$state" != Z ] || return 0
            sleep 0.1
        done
        kill "$2"
        fail "the program did not end within 10 s of its window being closed"
    }

    "$prefix/bin/morvane-open-folder" "$weird" > "$work/stdout.txt" 2> "$work/stderr.txt" &
    pid=$!
    wid=$(window_of) || fail "the launcher did not open a window"
    [ "$(pid_of "$wid")" = "$pid" ] || fail "the launcher did not exec the program"
    check_started "$pid" "the launcher"
    check_icon "$wid" stamp "the launcher"
    close_and_wait_gone "$wid" "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" = 0 ] || { cat "$work/stderr.txt"; fail "closing the window ended with $status"; }
    [ ! -s "$work/stdout.txt" ] || fail "a run started without a press: $(cat "$work/stdout.txt")"

    PATH=$prefix/bin:$PATH gio launch "$entry" "$weird" || fail "gio launch failed"
    wid=$(window_of) || fail "the desktop entry did not open a window"
    pid=$(pid_of "$wid")
    check_started "$pid" "the desktop entry"
    close_and_wait_gone "$wid" "$pid"

    PATH=$prefix/bin:$PATH XDG_DATA_DIRS=$work/theme:/usr/share gio launch "$work/action.desktop" \
        "$weird" || fail "gio launch failed on the KDE action's command"
    wid=$(window_of) || fail "the KDE action's command did not open a window"
    pid=$(pid_of "$wid")
    check_started "$pid" "the KDE action's command"
    check_icon "$wid" blue "with an icon theme that has Morvane's icon"
    close_and_wait_gone "$wid" "$pid"
}
# xvfb-run is a POSIX shell script, which drops exported functions; the definitions go in text.
export prefix weird work here entry window_icon
xvfb-run -a -s "-screen 0 640x600x24" bash -c "$(declare -f fail under_x); under_x"

# The .deb: control fields, dependencies this machine satisfies, and the same files as above.
cpack --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
deb=$work/package/morvane_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack made no $deb"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = morvane ] && [ "$(field Version)" = "$version" ] ||
    fail "wrong package name or version: $(field Package) $(field Version)"
depends=$(field Depends)
names=$(tr ',|' '\n\n' <<< "$depends" | sed 's/ *(.*//; s/^ *//; s/ *$//')
# The preview renders with poppler's Qt 6 binding and needs poppler's CMaps to show the label;
# fonts embedded on request are cut by HarfBuzz's subsetter from the two font packages' files.
for needed in libqt6widgets6 qt6-qpa-plugins libpoppler-qt6-3 poppler-data \
    fonts-noto-cjk libharfbuzz-subset0 fonts-ipaexfont-gothic fonts-liberation2; do
    grep -qx "$needed" <<< "$names" || fail "Depends lacks $needed: $depends"
done
# 「フォルダを開く」 asks xdg-open; Qt's translations put the folder chooser in Japanese.
for recommended in xdg-utils qt6-translations-l10n; do
    tr ',' '\n' <<< "$(field Recommends)" | sed 's/^ *//' | grep -qx "$recommended" ||
        fail "Recommends lacks $recommended: $(field Recommends)"
done
# Each dependency has an alternative installed here in a version that satisfies it, so
# `dpkg -i` would be accepted on this machine.
while read -r group; do
    satisfied=no
    while read -r alternative; do
        name=${alternative%% *}
        have=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2> /dev/null) || continue
        [[ $have == "install ok installed "* ]] || continue
        if [[ $alternative =~ \((.+)\ (.+)\) ]]; then
            dpkg --compare-versions "${have##* }" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" ||
                continue
        fi
        satisfied=yes
    done < <(tr '|' '\n' <<< "$group" | sed 's/^ *//; s/ *$//')
    [ "$satisfied" = yes ] || fail "no installed package satisfies: $group"
done < <(tr ',' '\n' <<< "$depends")

contents=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { print $6 }' <<< "$contents" | sort)
[ "$files" = "$(printf './usr/%s\n' "${installed[@]}" | sort)" ] ||
    fail "the package's files differ from the expected list:"$'\n'"$files"
awk '$2 != "root/root" { exit 1 }' <<< "$contents" || fail "the package has files not owned by root"
dpkg-deb -x "$deb" "$work/unpacked"
# The copyright file in Debian's machine-readable format: Morvane under GPL-3+, and the program,
# which carries qpdf, ICU's character properties and libdeflate's compressor, under their
# licences too, whose texts it holds or names.
/usr/bin/python3 - "$work/unpacked/usr/share/doc/morvane/copyright" << 'EOF' ||
import sys
from debian import copyright
c = copyright.Copyright(open(sys.argv[1], encoding="utf-8"), strict=True)
assert c.header.upstream_name == "Morvane", c.header.upstream_name
assert c.find_files_paragraph("README.md").license.synopsis == "GPL-3+"
program = c.find_files_paragraph("usr/bin/morvane")
assert program.license.synopsis == "GPL-3+ and Apache-2.0 and MIT", program.license.synopsis
assert "Jay Berkenbilt" in program.copyright, program.copyright
assert "Unicode, Inc." in program.copyright, program.copyright
assert "Eric Biggers" in program.copyright, program.copyright
texts = {p.license.synopsis: p.license.text for p in c.all_license_paragraphs()}
assert "/usr/share/common-licenses/GPL-3" in texts["GPL-3+"], texts.keys()
assert "/usr/share/common-licenses/Apache-2.0" in texts["Apache-2.0"], texts.keys()
assert "Permission is hereby granted" in texts["MIT"], texts.keys()
EOF
    fail "the package's copyright file does not state the licences as Debian expects"
# lintian finds no error in the package (warnings are said, not failed on).
if command -v lintian > /dev/null; then
    lintian --no-tag-display-limit "$deb" > "$work/lintian.log" 2>&1 || true
    grep -v "^running with root" "$work/lintian.log" || true
    ! grep -q "^E: " "$work/lintian.log" || fail "lintian finds errors in the package"
fi
for file in "${installed[@]}"; do
    [ "$file" = bin/morvane ] && continue  # stripped in the package
    cmp -s "$prefix/$file" "$work/unpacked/usr/$file" || fail "the package's $file differs"
done
echo "install test passed: $(wc -l <<< "$files") files installed and packaged; Depends: $depends"
