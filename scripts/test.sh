#!/usr/bin/env bash
# Installs what is missing, builds, checks the C++ formatting and that the engine and chain build
# for other processors, and runs every test headless (no display, no sound card needed), then
# again under the sanitizers, then the fuzz targets for a bounded time. ZARVO_QUICK=1 stops after
# the plain suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/format_check.sh
bash scripts/portable_check.sh
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=dummy
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600
if [ "${ZARVO_QUICK:-0}" != 1 ]; then
  bash scripts/sanitizers.sh
  bash scripts/fuzz.sh
fi
