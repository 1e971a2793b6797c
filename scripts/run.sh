#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
if [ -x build/release/bin/pinwright ]; then
  exec build/release/bin/pinwright "$@"
else
  echo "Built. The main window is not part of this build yet; see build/release/bin/."
fi
