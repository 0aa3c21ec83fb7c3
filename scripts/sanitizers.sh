#!/usr/bin/env bash
# Builds and runs the tests under the sanitizers, with clang:
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite (and the fuzz
#               targets, which share its instrumented libraries);
#   build-tsan  ThreadSanitizer, the suites where threads meet: audio, chain, params, shell.
# Any finding fails the run. -O1 keeps the builds and the runs within the CI's time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
root="$PWD"

configure() {  # <folder> <compile flags> [cmake options...]
  local folder="$1" flags="$2"
  shift 2
  if [ ! -f "$folder/build.ninja" ]; then
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" -DZARVO_BUILD_BENCH=OFF "$@"
  fi
}

export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=dummy

# Leaks inside third-party libraries (fontconfig, the Qt platform plugin) are theirs, not ours;
# they are suppressed by name in .ci/lsan.supp. RapidJSON's own undefined pointer arithmetic is
# suppressed in .ci/ubsan.supp.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/.ci/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/.ci/ubsan.supp"
asan_flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fsanitize=fuzzer-no-link"
configure build-asan "$asan_flags" -DZARVO_BUILD_FUZZ=ON
cmake --build build-asan --parallel "$jobs"
ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --timeout 900

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/.ci/tsan.supp"
configure build-tsan "-fsanitize=thread"
cmake --build build-tsan --parallel "$jobs" \
  --target zarvo_audio_tests zarvo_chain_tests zarvo_params_tests zarvo_shell_tests
# Only these suites are built here; the others' placeholders and the install check, which needs
# every program, are left out.
ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" --timeout 900 -E '_NOT_BUILT$' \
  -LE whole_build
