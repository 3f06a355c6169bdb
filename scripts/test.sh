#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test under Wine in a
# throwaway prefix (and a private Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
. scripts/wine-env.sh
wine_env_start
ctest --test-dir build --output-on-failure --timeout 300 "$@"
