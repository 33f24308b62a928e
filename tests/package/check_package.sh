#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh built: their file lists and control
# data (no Qt for quillmoor), their maintainer scripts, lintian --pedantic (when
# installed), the systemd unit (systemd-analyze verify and its security exposure, when
# available), and, both installed into a scratch root with dpkg -x, that the run
# directory is prepared without replacing anything, that the packaged site command adds
# a site through the packaged web-server tool, and that one headless pass from there
# publishes it. Touches nothing outside a temporary folder; the network is 127.0.0.1
# only.
#
#   tests/package/check_package.sh dist/quillmoor_<v>_<arch>.deb dist/quillmoor-window_<v>_<arch>.deb
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
deb=$(readlink -f "$1")
window_deb=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "check_package: $*" >&2
    exit 1
}
# Whether text (the whole output of a command, read before it is searched) holds a line
# matching the extended regular expression.
# (A here-string is written whole before grep reads it: nothing can die of SIGPIPE.)
has_line() { # text regex
    grep -qE -e "$2" <<<"$1"
}

version=$(sed -n 's/^project(quillmoor VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "quillmoor_${version}_$arch.deb" ] ||
    fail "unexpected package name $(basename "$deb") for version $version"
[ "$(basename "$window_deb")" = "quillmoor-window_${version}_$arch.deb" ] ||
    fail "unexpected package name $(basename "$window_deb") for version $version"

echo "-- file lists"
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sort; }
files_of "$deb" >"$work/files"
{
    printf '%s\n' ./etc/default/quillmoor ./usr/bin/quillmoor \
        ./lib/systemd/system/quillmoor.service \
        ./usr/lib/quillmoor/prepare-run-dir ./usr/lib/quillmoor/quillmoor \
        ./usr/lib/quillmoor/tools/iisweb ./usr/lib/quillmoor/数据库/pak/bak.mdb \
        ./usr/share/doc/quillmoor/README.md ./usr/share/doc/quillmoor/changelog.gz \
        ./usr/share/doc/quillmoor/copyright ./usr/share/lintian/overrides/quillmoor \
        ./usr/share/man/man1/quillmoor.1.gz
    (cd "$ROOT/rundir" && find 模板 -type f | sed 's|^|./usr/lib/quillmoor/|')
} | sort >"$work/expected"
diff -u "$work/expected" "$work/files" || fail "quillmoor: the file list differs (- expected, + packaged)"
cat "$work/files"
files_of "$window_deb" >"$work/window-files"
printf '%s\n' ./usr/lib/quillmoor/quillmoor-window ./usr/share/doc/quillmoor-window/changelog.gz \
    ./usr/share/doc/quillmoor-window/copyright | sort >"$work/window-expected"
diff -u "$work/window-expected" "$work/window-files" ||
    fail "quillmoor-window: the file list differs (- expected, + packaged)"
cat "$work/window-files"
listing=$(dpkg-deb -c "$deb")
has_line "$listing" '.* \./usr/bin/quillmoor -> \.\./lib/quillmoor/quillmoor$' ||
    fail "/usr/bin/quillmoor is not a link to the program"

echo "-- control data"
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$deb" Package)" = quillmoor ] || fail "Package: $(field "$deb" Package)"
[ "$(field "$window_deb" Package)" = quillmoor-window ] || fail "Package: $(field "$window_deb" Package)"
for d in "$deb" "$window_deb"; do
    [ "$(field "$d" Version)" = "$version" ] || fail "Version: $(field "$d" Version)"
    [[ $(field "$d" Maintainer) == *"@quillmoor.org>" ]] || fail "Maintainer: $(field "$d" Maintainer)"
done
depends=$(field "$deb" Depends)
echo "quillmoor Depends: $depends"
for lib in libsqlite3-0 libcurl4 libpcre2-16-0 libxml2 adduser; do
    [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
[[ $depends != *qt6* && $depends != *Qt* ]] || fail "quillmoor depends on Qt: $depends"
window_depends=$(field "$window_deb" Depends)
echo "quillmoor-window Depends: $window_depends"
for lib in libqt6widgets6 "quillmoor (= $version)"; do
    [[ $window_depends == *"$lib"* ]] || fail "quillmoor-window Depends lacks $lib: $window_depends"
done
[[ $(field "$deb" Recommends) == nginx* ]] || fail "Recommends: $(field "$deb" Recommends)"
dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/default/quillmoor ] || fail "conffiles"
postinst=$(cat "$work/control/postinst")
[[ $postinst == *"prepare-run-dir /var/lib/quillmoor"* ]] ||
    fail "postinst does not prepare /var/lib/quillmoor"
[[ $postinst == *"adduser --system"* ]] || fail "postinst does not create the user"
[[ $postinst == *"deb-systemd-helper update-state quillmoor.service"* ]] ||
    fail "postinst does not register the unit through deb-systemd-helper"
# systemctl only for daemon-reload; starting and stopping goes through deb-systemd-invoke.
for script in postinst prerm postrm; do
    while IFS= read -r line; do
        [[ $line == *daemon-reload* ]] || fail "$script calls systemctl: $line"
    done < <(grep -v '^ *#' "$work/control/$script" | grep 'systemctl' || true)
done
# Purge removes only what is the program's: the pool, the lock files, the tool's output
# and the tools link; never the profiles, databases, templates, reports or sites.
while IFS= read -r line; do
    case $line in
    *'rm -rf "$run/临时文章库"' | *'rm -f "$run/quillmoor.lock" "$run/displayMsg.txt.lock" "$run/displayMsg.txt"' | *'rm -f "$run/tools"') ;;
    *) fail "postrm removes more than the program's files: $line" ;;
    esac
done < <(grep -E '(^|[;&| ])rm ' "$work/control/postrm" || true)

root="$work/root"
dpkg -x "$deb" "$root"
dpkg -x "$window_deb" "$root"

echo "-- the program loads no Qt"
needed=$(readelf -d "$root/usr/lib/quillmoor/quillmoor")
[[ $needed == *NEEDED* ]] || fail "no dynamic section: $needed"
[[ $needed != *libQt* ]] || fail "quillmoor links Qt"
echo "libraries quillmoor loads: $(ldd "$root/usr/lib/quillmoor/quillmoor" | wc -l)"
echo "libraries quillmoor-window loads: $(ldd "$root/usr/lib/quillmoor/quillmoor-window" | wc -l)"
hardening=$(readelf -d "$root/usr/lib/quillmoor/quillmoor")
[[ $hardening == *BIND_NOW* || $hardening == *'FLAGS'*'NOW'* ]] || fail "not linked with -z now"

if command -v lintian >/dev/null 2>&1; then
    echo "-- lintian --pedantic"
    for d in "$deb" "$window_deb"; do
        report=$(lintian --pedantic --info "$d" 2>&1 || true)
        echo "$(basename "$d"): ${report:-no findings}"
        ! has_line "$report" 'E: ' || fail "lintian reports errors for $(basename "$d")"
        ! has_line "$report" 'W: ' || fail "lintian reports warnings for $(basename "$d")"
    done
else
    echo "lintian is not installed: the packages are not linted"
fi

echo "-- systemd unit"
unit="$root/lib/systemd/system/quillmoor.service"
unit_text=$(cat "$unit")
has_line "$unit_text" '^ExecStart=/usr/lib/quillmoor/quillmoor --headless --run-dir /var/lib/quillmoor ' ||
    fail "the unit does not run the headless loop on /var/lib/quillmoor"
has_line "$unit_text" '^User=quillmoor$' || fail "the unit does not run as quillmoor"
has_line "$unit_text" '^RestartPreventExitStatus=1 2$' || fail "the unit restarts after a refusal"
if command -v systemd-analyze >/dev/null 2>&1; then
    # The unit as it would be installed, its program found in the scratch root; any
    # warning counts.
    mkdir -p "$work/unit"
    sed "s|/usr/lib/quillmoor/|$root/usr/lib/quillmoor/|g" "$unit" >"$work/unit/quillmoor.service"
    verified=$(systemd-analyze verify --man=no "$work/unit/quillmoor.service" 2>&1) ||
        fail "systemd-analyze verify: $verified"
    [ -z "$verified" ] || fail "systemd-analyze verify: $verified"
    echo "systemd-analyze verify: no findings"
    security=$(systemd-analyze security --offline=yes --no-pager "$work/unit/quillmoor.service" 2>&1) ||
        fail "systemd-analyze security: $security"
    exposure=$(sed -n 's/.*Overall exposure level for quillmoor.service: \([0-9.]*\).*/\1/p' <<<"$security")
    [ -n "$exposure" ] || fail "no exposure level: $security"
    echo "systemd-analyze security --offline=yes: exposure $exposure"
    awk -v e="$exposure" 'BEGIN { exit !(e <= 3.5) }' || fail "exposure $exposure is above 3.5"
else
    echo "systemd-analyze is not available: the unit is not verified"
fi

echo "-- the run directory, prepared twice"
run="$root/var/lib/quillmoor"
"$root/usr/lib/quillmoor/prepare-run-dir" "$run"
[ -d "$run/数据库/list" ] || fail "no profile folder"
cmp -s "$run/数据库/pak/bak.mdb" "$root/usr/lib/quillmoor/数据库/pak/bak.mdb" || fail "empty database"
[ -f "$run/模板/默认/首页.htm" ] || fail "no template set"
[ "$(readlink -f "$run/tools")" = "$(readlink -f "$root/usr/lib/quillmoor/tools")" ] ||
    fail "tools is not the package's"
echo "edited" >"$run/模板/默认/首页.htm.mine"
cp "$run/模板/默认/首页.htm" "$work/home-before"
printf '<html>{网站标题}{最新文章}</html>' >>"$run/模板/默认/首页.htm"
cp "$run/模板/默认/首页.htm" "$work/home-edited"
"$root/usr/lib/quillmoor/prepare-run-dir" "$run"
cmp -s "$run/模板/默认/首页.htm" "$work/home-edited" || fail "an edited template was replaced"
cp "$work/home-before" "$run/模板/默认/首页.htm"
rm "$run/模板/默认/首页.htm.mine"

echo "-- a site added with the packaged command and tool"
quillmoor="$root/usr/bin/quillmoor"
[ "$("$quillmoor" --version)" = "quillmoor $version" ] || fail "--version: $("$quillmoor" --version)"
# The installed command's texts name its run directory.
for args in --help "--headless --help" "site --help"; do
    # shellcheck disable=SC2086
    text=$("$quillmoor" $args)
    [[ $text == *"else /var/lib/quillmoor)"* ]] || fail "quillmoor $args: $text"
done
[ "$("$root/usr/lib/quillmoor/quillmoor-window" --version)" = "quillmoor $version" ] ||
    fail "quillmoor-window --version"
mkdir -p "$work/www" "$work/lib" "$work/sites"
for n in 1 2 3; do printf '第%s篇的正文，完。' "$n" | iconv -f UTF-8 -t GBK >"$work/lib/第${n}篇.txt"; done
export QUILLMOOR_NGINX_SITES="$work/sites" QUILLMOOR_NGINX_TEST=true QUILLMOOR_NGINX_RELOAD=true
unset QUILLMOOR_IISWEB QUILLMOOR_RUN_DIR
"$quillmoor" site --run-dir "$run" add own.package.test --ip 127.0.0.1 --root "$work/www" \
    --template 默认 --title 包站 --keywords k --description d --columns 新闻,体育 \
    --custom-library "$work/lib" --count 2 || fail "site add"
[ -f "$work/sites/quillmoor-own.package.test.conf" ] || fail "no server block from the tool"
[ "$("$quillmoor" site --run-dir "$run" list)" = "$(printf '1\town.package.test')" ] || fail "site list"

# The site publishes its own articles: the run asks no news source (an unreachable
# portal would be a failure of the pass).
printf '# no news sources\n' >"$run/数据库/sources.txt"
echo "-- one headless pass from the scratch root"
"$quillmoor" --headless --run-dir "$run" --portal http://127.0.0.1:9 --interval 0 --no-pauses \
    --report "$work/report.json" >"$work/pass.log" 2>&1 || { cat "$work/pass.log"; fail "the pass"; }
for page in index.html html/1.html html/2.html list/1.html list/2.html; do
    [ -s "$work/www/own.package.test/$page" ] || fail "no page $page"
done
report=$(cat "$work/report.json")
[[ $report == *'"articlesTaken": 2'* ]] || fail "report: $report"
[ "$(find "$work/lib" -type f | wc -l)" = 1 ] || fail "the library keeps the unpublished file only"

# The wrapper serves /var/lib/quillmoor when nothing else is named.
if [ ! -e /var/lib/quillmoor ]; then
    set +e
    message=$("$quillmoor" site list 2>&1)
    status=$?
    set -e
    [ "$status" = 2 ] && [[ $message == *"/var/lib/quillmoor"* ]] ||
        fail "the default run directory: $status $message"
fi
echo "package check passed: $(basename "$deb")"
