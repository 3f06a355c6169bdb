#!/usr/bin/env bash
# Configures (once) and builds into build/.
#   scripts/build.sh [--brief] [TARGET...]
#   --brief  a line per step (configuring, each target built) instead of every
#            command; the whole output is shown when the build fails
#   TARGET   only these targets (e.g. rillcaster), not the tests and benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."
brief=""
if [ "${1:-}" = "--brief" ]; then
  brief=1
  shift
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
start=$SECONDS
if [ ! -f build/CMakeCache.txt ]; then
  [ -n "$brief" ] && echo "Configuring the build in build/ (first time only)"
  cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if [ -z "$brief" ]; then
  cmake --build build -j "$(nproc)" "${targets[@]}" -- --no-print-directory
  exit 0
fi
echo "Building ${*:-everything} on $(nproc) cores"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
set +e
cmake --build build -j "$(nproc)" "${targets[@]}" -- --no-print-directory 2>&1 | tee "$log" |
  grep --line-buffered -E '^\[ *[0-9]+%\] ' | sed -u 's#Building CXX object CMakeFiles/[^/]*\.dir/#Compiling #; s#Building RC object CMakeFiles/[^/]*\.dir/#Compiling #'
rc=${PIPESTATUS[0]}
set -e
if [ "$rc" -ne 0 ]; then
  cat "$log" >&2
  echo "The build failed." >&2
  exit "$rc"
fi
echo "Build done ($((SECONDS - start)) s)"
