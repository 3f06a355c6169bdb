#!/usr/bin/env bash
# The demo: the program subscribed to the sample feeds, served from this machine.
# Sets up and builds, starts the feed server on the samples, makes a fresh demo
# Wine prefix (never the user's own: ~/.wine-rillcaster-demo, made anew on every
# run), subscribes it to the sample feeds and starts the program in a 240x320
# virtual desktop. The server stops when the program exits.
#   RILLCASTER_DEMO_PREFIX  another place for the demo prefix
#   RILLCASTER_DEMO_PORT    the server's port (default 8642; a free one if taken)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh
scripts/build.sh --brief rillcaster

prefix=${RILLCASTER_DEMO_PREFIX:-$HOME/.wine-rillcaster-demo}
marker="$prefix/.rillcaster-demo"
# The prefix is deleted on every run: only ever one that this script made.
if [ -e "$prefix" ] && [ ! -e "$marker" ]; then
  echo "$prefix exists and was not made by the demo; set RILLCASTER_DEMO_PREFIX to another place." >&2
  exit 1
fi
if [ -e "$marker" ]; then
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
fi

mkdir -p "$prefix"
touch "$marker"
log="$prefix/feedserver-requests.log"
work=$(mktemp -d)
server_pid=""
wine_started=""
stop_demo() {
  [ -n "$server_pid" ] && kill "$server_pid" >/dev/null 2>&1 || true
  [ -n "$wine_started" ] && wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
  wine_env_cleanup
}

# What the server serves: the sample feeds, the long feed made from its
# generator, and the sample subscription file rewritten for the real port.
www="$work/www"
mkdir -p "$www/feeds" "$www/sites"
cp samples/feeds/*.xml "$www/feeds/"
# Web sites whose page names its feed: their address is enough to subscribe.
cp -R samples/sites/. "$www/sites/"
python3 samples/tools/samplegen.py long-feed "$www/feeds/long-ledger.xml"

start_server() {
  rm -f "$work/port"
  python3 scripts/feedserver.py "$www" --port "$1" --port-file "$work/port" \
      --log "$log" >"$work/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/port" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  server_pid=""
  return 1
}
. scripts/wine-env.sh
trap stop_demo EXIT
start_server "${RILLCASTER_DEMO_PORT:-8642}" || start_server 0 || { cat "$work/server.out" >&2; exit 1; }
port=$(cat "$work/port")
base="http://127.0.0.1:$port"
sed "s#http://127\.0\.0\.1:8642#$base#g" samples/demo.opml >"$www/demo.opml"

had_display=${DISPLAY:-}
wine_started=1
# The prefix is made and its first update finished before anything else runs:
# a program started during the update gets the window of the update over it,
# and the fonts change under it.
wine_env_display
echo "Preparing the demo prefix $prefix"
WINEPREFIX="$prefix" wineboot -i >/dev/null 2>&1 || true
WINEPREFIX="$prefix" wineserver -w
wine_env_start "$prefix"
trap stop_demo EXIT
channels="$WINEPREFIX/drive_c/My Documents/Channels"
mkdir -p "$channels"
python3 samples/tools/samplegen.py subscriptions "$channels/myChannels.opml" --base "$base" \
    "$www/feeds/harbourton-news.xml" "$www/feeds/fernhill-rdf.xml" "$www/feeds/kesselbrook-091.xml" \
    "$www/feeds/echo-valmont-latin1.xml" "$www/feeds/polyglot-utf8.xml" "$www/feeds/tidewater-atom.xml" \
    "$www/feeds/lantern-street-cjk.xml" "$www/feeds/long-ledger.xml"
# Tools > Options... > Import then offers the server's sample subscription file.
wine reg add 'HKCU\Software\Moorhaven\Rillcaster' /v OPMLImportUrl /t REG_SZ /d "$base/demo.opml" /f \
    >/dev/null 2>&1

cat <<EOF
Feed server: $base/ (serving the sample feeds; request log: $log)
Demo prefix: $WINEPREFIX
In the program: Tools > Download All, then tap the + of a site and tap a headline.
Tools > Site Manager... takes a web page's address too: add $base/sites/millbrook-allotments
and the feed the page names is found and subscribed.
Tools > Options... > Import fetches $base/demo.opml.
EOF
[ -n "$had_display" ] || echo "No DISPLAY was set: the program runs on a private Xvfb screen ($DISPLAY)."
exe=$(winepath -w "$root/build/rillcaster.exe" 2>/dev/null)
# The cache folder "\My Documents\Channels" is on the system drive (C:) from
# wherever the program starts; it starts on C: as from a desktop shortcut.
cd "$WINEPREFIX/drive_c"
set +e
wine explorer /desktop=Rillcaster,240x320 "$exe"
rc=$?
set -e
echo "Rillcaster exited ($rc); stopping the feed server."
