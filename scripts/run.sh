#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program window.
# Arguments are passed to the program (its command-line options, e.g. /com3).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
# The programs only: building the tests is the test command's job.
cmake --build --preset release --target pinwright pinwright-cli
exec build/release/bin/pinwright "$@"
