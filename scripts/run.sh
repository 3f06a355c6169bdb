#!/usr/bin/env bash
# Builds what is missing and starts Rillcaster in a Wine virtual desktop of
# 240x320, the device's screen. The Wine prefix keeps the subscriptions, the
# cache folder and the settings between runs: $WINEPREFIX, or ~/.wine-rillcaster.
# A second start while the program runs brings the running one forward.
#
# Usage: scripts/run.sh [--demo] [-h|--help]
#   --demo  the program with the sample feeds in a demo prefix (scripts/demo.sh)
# Without an X display the program runs on a private Xvfb (for screenshots);
# the script then ends when the program does.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }

while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --demo) shift; exec scripts/demo.sh "$@" ;;
    --) shift; break ;;
    *) echo "run.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
done

scripts/setup.sh
scripts/build.sh --brief rillcaster

. scripts/wine-env.sh
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-rillcaster}
trap wine_env_cleanup EXIT   # stops only what this script started (the Xvfb)
had_display=${DISPLAY:-}
wine_env_display
[ -n "$had_display" ] || echo "No X display: running on Xvfb $DISPLAY"

mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Preparing Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  # wineboot returns while the prefix is still being updated; a program started
  # then gets the update's window over it and its fonts change under it.
  wineserver -w
fi
wine_env_fonts
# "\My Documents\Channels" is taken on the system drive, the prefix's C:,
# whatever the current directory; the program creates only its last level.
mkdir -p "$WINEPREFIX/drive_c/My Documents"
exe=$(winepath -w "$root/build/rillcaster.exe")
cd "$WINEPREFIX/drive_c"
wine explorer /desktop=Rillcaster,240x320 "$exe"
