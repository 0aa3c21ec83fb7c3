#!/usr/bin/env bash
# Fails, naming the files, when any C++ source differs from what clang-format makes of it.
# Fix with: clang-format -i <file>
set -euo pipefail
cd "$(dirname "$0")/.."
unformatted=()
while IFS= read -r -d '' f; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    unformatted+=("$f")
  fi
done < <(git ls-files -z '*.cpp' '*.h')
if ((${#unformatted[@]})); then
  echo "Formatting differs from .clang-format in ${#unformatted[@]} file(s):"
  printf '  %s\n' "${unformatted[@]}"
  echo "Run: clang-format -i <file>"
  exit 1
fi
echo "Formatting: all C++ sources follow .clang-format"
