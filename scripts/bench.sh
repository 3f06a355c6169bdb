#!/usr/bin/env bash
# Builds and runs every benchmark under Wine in a throwaway prefix and prints
# one table of their figures (figure, value, the limit it is compared with,
# ratio, goal). Each benchmark's output is kept in build/bench/<name>.txt and
# the table also goes to build/bench/report.md.
#   scripts/bench.sh [NAME...]     only the named benchmarks (e.g. model_bench)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh
scripts/build.sh >/dev/null

names=()
if [ $# -gt 0 ]; then
  names=("$@")
else
  for src in bench/*.cpp; do
    [ -e "$src" ] || continue
    names+=("$(basename "$src" .cpp)")
  done
fi
out=build/bench
rm -rf "$out"
mkdir -p "$out"
if [ ${#names[@]} -eq 0 ]; then
  echo "No benchmarks in bench/."
  exit 0
fi

. scripts/wine-env.sh
wine_env_start
# The sync benchmarks speak to a real Tiny Tiny RSS, brought up here and
# stopped on the way out.
export RILL_TTRSS_STATE="$root/$out/ttrss-server"
python3 scripts/ttrss_server.py start-fresh "$RILL_TTRSS_STATE"
# And FreshRSS for the Google Reader API's (where its tree is beside the project).
export RILL_FRESHRSS_STATE="$root/$out/freshrss-server"
python3 scripts/freshrss_server.py start-fresh "$RILL_FRESHRSS_STATE" || true
trap 'python3 "$root/scripts/ttrss_server.py" stop "$RILL_TTRSS_STATE"; python3 "$root/scripts/freshrss_server.py" stop "$RILL_FRESHRSS_STATE"; wine_env_cleanup' EXIT
logs=()
for name in "${names[@]}"; do
  exe="build/$name.exe"
  log="$out/$name.txt"
  logs+=("$log")
  if [ ! -f "$exe" ]; then
    echo "($exe was not built)" >"$log"
    continue
  fi
  echo "Running $name" >&2
  # A benchmark that hangs must not stop the others; its output so far is kept.
  set +e
  (cd build && timeout "${BENCH_TIMEOUT:-900}" wine "$root/$exe") >"$log" 2>"$out/$name.err"
  rc=$?
  set -e
  [ $rc -eq 0 ] || echo "(exited with status $rc)" >>"$log"
done
echo
python3 scripts/bench_table.py --markdown "$out/report.md" "${logs[@]}"
