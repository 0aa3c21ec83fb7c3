#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zarvo FM.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -x build/src/shell/zarvo-fm ]; then
  exec build/src/shell/zarvo-fm "$@"
fi
# Until the dashboard exists: render a short demo phrase to demo.wav with the offline renderer.
exec build/tools/zarvo-render --score tools/demo_score.txt --blocks 344 --seed 1 --wav demo.wav
