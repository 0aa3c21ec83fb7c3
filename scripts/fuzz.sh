#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time (ZARVO_FUZZ_SECONDS, default 45) from its seeds:
# the test data where it lives (the fresh-start preset, the render tests' presets and scores, the
# factory bank) plus the fuzz-only oddities in fuzz/corpus. Any crash, leak, hang or sanitizer
# finding fails the run. The targets are built by scripts/sanitizers.sh in build-asan.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${ZARVO_FUZZ_SECONDS:-45}"
root="$PWD"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/.ci/ubsan.supp"
cmake --build build-asan --target zarvo_preset_fuzz zarvo_score_fuzz
seeds_preset=(fuzz/corpus/preset/* tests/preset_store/data/fresh_start.json tests/tools/data/*.json
  factory_presets/*.json)
seeds_score=(fuzz/corpus/score/* tests/tools/data/*.score)
for target in preset score; do
  work="$(mktemp -d)"  # new inputs found on the way stay out of the repository
  seeds="seeds_${target}[@]"
  cp -- "${!seeds}" "$work/"
  echo "Fuzzing the $target reader for $seconds s"
  (cd "$work" && "$root/build-asan/fuzz/zarvo_${target}_fuzz" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    "$work") ||
    { echo "The $target fuzz target found a fault; its input is kept in $work"; exit 1; }
  rm -rf "$work"
done
