#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time (ZARVO_FUZZ_SECONDS, default 45) from its seed
# corpus in fuzz/corpus; any crash, leak, hang or sanitizer finding fails the run. The targets are
# built by scripts/sanitizers.sh in build-asan.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${ZARVO_FUZZ_SECONDS:-45}"
root="$PWD"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/.ci/ubsan.supp"
cmake --build build-asan --target zarvo_preset_fuzz zarvo_score_fuzz
for target in preset score; do
  work="$(mktemp -d)"  # new inputs found on the way stay out of the repository's seed corpus
  echo "Fuzzing the $target reader for $seconds s"
  (cd "$work" && "$root/build-asan/fuzz/zarvo_${target}_fuzz" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    "$work" "$root/fuzz/corpus/$target") ||
    { echo "The $target fuzz target found a fault; its input is kept in $work"; exit 1; }
  rm -rf "$work"
done
