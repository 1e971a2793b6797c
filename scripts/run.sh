#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program window.
# Arguments are passed to the program (its command-line options, e.g. /com3).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
exec build/release/bin/pinwright "$@"
