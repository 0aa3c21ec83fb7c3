#!/usr/bin/env bash
# The engine and the master chain use only the C++ standard library and must build on any
# processor, not just x86-64 with its vector units. This compiles their sources for 64-bit ARM
# (syntax and types only, nothing is linked or run) and fails on any error or warning.
set -euo pipefail
cd "$(dirname "$0")/.."
failed=0
for source in src/engine/*.cpp src/chain/*.cpp; do
  if ! out="$(clang++ --target=aarch64-linux-gnu -std=c++20 -fsyntax-only -Wall -Wextra -Wshadow \
    -Werror -Isrc "$source" 2>&1)"; then
    echo "$out"
    echo "Does not build for 64-bit ARM: $source"
    failed=1
  fi
done
((failed == 0)) && echo "Engine and chain build for 64-bit ARM"
exit "$failed"
