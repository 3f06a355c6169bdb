#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test under Wine in a
# throwaway prefix (and a private Xvfb when there is no display), one test
# program per core at a time: each has a cache folder and settings key of its
# own, and those that share the program's take turns (cmake/Tests.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
. scripts/wine-env.sh
wine_env_start
ctest --test-dir build --output-on-failure --timeout 300 -j "$(nproc)" "$@"
