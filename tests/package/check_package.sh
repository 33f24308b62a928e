#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built: its file list and control
# data, its systemd unit (systemd-analyze verify, when available), and, installed into
# a scratch root with dpkg -x, that the run directory is prepared without replacing
# anything, that the packaged site command adds a site through the packaged web-server
# tool, and that one headless pass from there publishes it. Touches nothing outside a
# temporary folder; the network is 127.0.0.1 only.
#
#   tests/package/check_package.sh dist/quillmoor_<version>_<arch>.deb
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
deb=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "check_package: $*" >&2
    exit 1
}

version=$(sed -n 's/^project(quillmoor VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
[ "$(basename "$deb")" = "quillmoor_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "unexpected package name $(basename "$deb") for version $version"

echo "-- file list"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/files"
{
    printf '%s\n' ./etc/default/quillmoor ./usr/bin/quillmoor \
        ./usr/lib/quillmoor/prepare-run-dir ./usr/lib/quillmoor/quillmoor \
        ./usr/lib/quillmoor/tools/iisweb ./usr/lib/quillmoor/数据库/pak/bak.mdb \
        ./usr/lib/systemd/system/quillmoor.service ./usr/share/doc/quillmoor/README.md
    (cd "$ROOT/rundir" && find 模板 -type f | sed 's|^|./usr/lib/quillmoor/|')
} | sort >"$work/expected"
diff -u "$work/expected" "$work/files" || fail "the file list differs (- expected, + packaged)"
cat "$work/files"

echo "-- control data"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillmoor ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
for lib in libqt6widgets6 libsqlite3-0 libcurl4 libpcre2-16-0 libxml2; do
    field Depends | grep -q "$lib" || fail "Depends lacks $lib: $(field Depends)"
done
field Recommends | grep -q '^nginx' || fail "Recommends: $(field Recommends)"
dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/default/quillmoor ] || fail "conffiles"
grep -q 'prepare-run-dir /var/lib/quillmoor' "$work/control/postinst" ||
    fail "postinst does not prepare /var/lib/quillmoor"
! grep -q 'rm -r' "$work/control/postrm" || fail "postrm removes folders"

root="$work/root"
dpkg -x "$deb" "$root"

echo "-- systemd unit"
unit="$root/usr/lib/systemd/system/quillmoor.service"
grep -q '^ExecStart=/usr/lib/quillmoor/quillmoor --headless --run-dir /var/lib/quillmoor ' "$unit" ||
    fail "the unit does not run the headless loop on /var/lib/quillmoor"
if command -v systemd-analyze >/dev/null 2>&1; then
    # The unit as it would be installed, its program found in the scratch root; any
    # warning counts.
    mkdir -p "$work/unit"
    sed "s|/usr/lib/quillmoor/|$root/usr/lib/quillmoor/|g" "$unit" >"$work/unit/quillmoor.service"
    verified=$(systemd-analyze verify "$work/unit/quillmoor.service" 2>&1) ||
        fail "systemd-analyze verify: $verified"
    [ -z "$verified" ] || fail "systemd-analyze verify: $verified"
    echo "systemd-analyze verify: no findings"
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
grep -q '"articlesTaken": 2' "$work/report.json" || fail "report: $(cat "$work/report.json")"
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
