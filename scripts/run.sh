#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zarvo FM; the arguments go to the program
# (./scripts/run.sh --buffer 128).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec build/src/shell/zarvo-fm "$@"
