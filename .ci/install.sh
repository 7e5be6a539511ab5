#!/usr/bin/env bash
# Installs the build into a temporary prefix and makes its Debian package, then runs the installed program as a
# user would: --help, and a --sync over a feed served on 127.0.0.1, with HOME and XDG_DATA_HOME in a temporary
# folder. Shows that the installed copy finds its libraries without LD_LIBRARY_PATH, keeps its folder in the
# user's data and writes nothing under its prefix, and that the package holds the same files.
# Usage: .ci/install.sh [build folder]   (default build, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
server=
window=
cleanup() {
    for process in $server $window; do kill "$process" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "install: $*" >&2
    exit 1
}

# What a user needs, and nothing of the tests.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
expected="bin/quillet
bin/regocx
lib/quillet/TarvSysTrayOCX.ocx
lib/quillet/libquilletshell.so
lib/systemd/user/quillet-sync.service
lib/systemd/user/quillet-sync.timer
share/applications/org.quillet.Quillet.desktop
share/icons/hicolor/16x16/apps/quillet.png
share/icons/hicolor/24x24/apps/quillet.png
share/icons/hicolor/32x32/apps/quillet.png
share/icons/hicolor/48x48/apps/quillet.png
share/icons/hicolor/scalable/apps/quillet.svg
share/man/man1/quillet.1.gz
share/metainfo/org.quillet.Quillet.metainfo.xml
share/quillet/SpScroll.ico
share/quillet/SpSpeed.ico"
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$expected" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$installed") || true)"
grep -qxF "ExecStart=\"$prefix/bin/quillet\" --sync" "$prefix/lib/systemd/user/quillet-sync.service" ||
    fail "the service does not run the installed program"
if command -v systemd-analyze >/dev/null; then
    MANPATH=$prefix/share/man systemd-analyze verify "$prefix"/lib/systemd/user/quillet-sync.{service,timer}
else
    echo "install: systemd-analyze absent, units not verified"
fi
for binary in bin/quillet bin/regocx lib/quillet/TarvSysTrayOCX.ocx; do
    if env -u LD_LIBRARY_PATH ldd "$prefix/$binary" | grep 'not found'; then
        fail "$binary does not find its libraries"
    fi
done
echo "install: $(echo "$installed" | wc -l) files installed (${SECONDS}s)"

# The installed program as a user starts it: nothing but its run path to find its libraries.
home=$work/home
data=$home/donnees/quillet
mkdir -p "$home"
quillet() {
    env -u LD_LIBRARY_PATH HOME="$home" XDG_DATA_HOME="$home/donnees" LC_ALL=C.UTF-8 "$prefix/bin/quillet" "$@"
}
snapshot() { find "$prefix" -printf '%P %s %T@\n' | LC_ALL=C sort; }
before=$(snapshot)
quillet --help >"$work/aide.txt"
grep -qxF "Dossier du programme : $data" "$work/aide.txt" || fail "--help does not name $data:
$(cat "$work/aide.txt")"
[ ! -e "$data" ] || fail "--help created $data"

# A feed on 127.0.0.1: the first run makes the catalogue, a row is added as another program would, the next
# run builds its pages.
served=$work/served
mkdir -p "$served"
cat >"$served/flux.xml" <<'FEED'
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Essai</title><link>http://127.0.0.1/</link><description>Essai</description>
<item><title>Premier article</title><description>Un texte.</description></item></channel></rss>
FEED
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$served" >"$work/server.log" 2>&1 &
server=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/server.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || fail "the feed server did not start: $(cat "$work/server.log")"
quillet --sync >/dev/null || fail "the first --sync failed"
[ -f "$data/rss.mdb" ] || fail "no catalogue in $data"
python3 - "$data/rss.mdb" "http://127.0.0.1:$port/flux.xml" <<'ADD'
import sqlite3, sys
with sqlite3.connect(sys.argv[1]) as db:
    db.execute("INSERT INTO RSS VALUES ('Essai', ?, '', 0, '', '', 0, 1, NULL)", (sys.argv[2],))
ADD
quillet --sync >"$work/sync.txt" 2>&1 || fail "--sync failed: $(cat "$work/sync.txt")"
grep -q "Premier article" "$data/mesrss/essai/index.html" || fail "the feed's page was not written"
grep -q "Essai" "$data/mesrss/index.html" || fail "the summary does not list the feed"
[ "$(snapshot)" = "$before" ] || fail "the program wrote under its prefix"
outside=$(find "$home" -type f ! -path "$data/*")
[ -z "$outside" ] || fail "the program wrote outside its data folder: $outside"

# The window of the installed copy opens on the same folder; while it holds it, --sync (the hourly service) is
# refused with the status the service counts as success.
# Started without the shell function, so that $! is the program itself and not a subshell around it.
env -u LD_LIBRARY_PATH HOME="$home" XDG_DATA_HOME="$home/donnees" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    "$prefix/bin/quillet" >"$work/window.txt" 2>&1 &
window=$!
for _ in $(seq 100); do
    [ -f "$data/.quillet.lock" ] && break
    sleep 0.1
done
status=0
quillet --sync >/dev/null 2>&1 || status=$?
kill "$window" 2>/dev/null || fail "the window did not stay open: $(cat "$work/window.txt")"
wait "$window" 2>/dev/null || true
window=
[ "$status" = 3 ] || fail "--sync beside the open window exited with $status, not 3"
echo "install: the installed program ran from its data folder (${SECONDS}s)"

# The Debian package: the same files under /usr, dependencies from the binaries plus the SQLite driver of Qt
# and Qt's translations, nothing that only the build or the tests need.
rm -f "$build"/quillet_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || fail "cpack failed: $(cat "$work/cpack.log")"
deb=$(echo "$build"/quillet_*.deb)
packaged=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort)
[ "$packaged" = "$expected" ] || fail "the package's files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$packaged") || true)"
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6sql6-sqlite qt6-translations-l10n libqt6widgets6 libqt6network6 libxml2 libsqlite3-0; do
    grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "the package does not depend on $package: $depends"
done
if grep -qE -- '-dev( |,|$)|libqt6test6|cmake|clang' <<<"$depends"; then
    fail "the package depends on what only the build or the tests need: $depends"
fi
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/user/quillet-sync.service |
    grep -qxF 'ExecStart="/usr/bin/quillet" --sync' || fail "the packaged service does not run /usr/bin/quillet"
apt-get install --simulate --no-install-recommends "$(realpath "$deb")" >/dev/null ||
    fail "apt cannot install $deb"
echo "install: $(basename "$deb"), Depends: $depends (${SECONDS}s)"
