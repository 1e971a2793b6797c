#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
# Usage: scripts/test.sh [preset]   (release by default; debug, asan and windows too:
# windows cross-compiles the core and pinwright-cli.exe and runs their tests under Wine)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
if [ "$preset" = windows ]; then scripts/install-deps.sh windows; else scripts/install-deps.sh; fi
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
