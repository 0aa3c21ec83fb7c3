/*
 * Finds the widest instruction set the processor offers, lets an environment variable narrow it,
 * and keeps the result for the rest of the process. Detection runs inside the environment check,
 * which runs once behind a cached static, and the announcement reads that cached path. The
 * enumerators run from narrow to wide, and the code relies on this when it compares paths as
 * integers.
 */
#include "engine/simd_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zarvo {

int lanes_of(SimdPath path) {
    switch (path) {
        case SimdPath::sse2:
            return 2;
        case SimdPath::avx2:
            return 4;
        case SimdPath::avx512:
            return 8;
        default:
            return 1;
    }
}

const char* simd_path_name(SimdPath path) {
    switch (path) {
        case SimdPath::sse2:
            return "SSE2";
        case SimdPath::avx2:
            return "AVX2";
        case SimdPath::avx512:
            return "AVX-512";
        default:
            return "off";
    }
}

SimdPath widest_simd_path() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    // All three AVX-512 subsets must be present; a processor lacking one falls through to the AVX2
    // test.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl")) {
        return SimdPath::avx512;
    }
    if (__builtin_cpu_supports("avx2")) return SimdPath::avx2;
    return SimdPath::sse2;
#else
    return SimdPath::off;
#endif
}

namespace {

SimdPath path_from_environment() {
    const SimdPath widest = widest_simd_path();
    const char* forced = std::getenv("ZARVO_VOICE_LANES");
    if (!forced) return widest;
    const char* names[] = {"off", "sse2", "avx2", "avx512"};  // in SimdPath order
    for (int p = 0; p < 4; ++p) {
        if (std::strcmp(forced, names[p]) == 0) {
            // The narrower of request and hardware wins: where the widest is avx2 (2), "sse2"
            // gives 1 and "avx512" (3) gives 2.
            return p < static_cast<int>(widest) ? static_cast<SimdPath>(p) : widest;
        }
    }
    return widest;
}

}  // namespace

SimdPath chosen_simd_path() {
    static const SimdPath path = path_from_environment();
    return path;
}

void announce_simd_path() {
    static std::once_flag once;
    std::call_once(once, [] {
        const SimdPath path = chosen_simd_path();
        if (path == SimdPath::off) {
            std::printf("Voice lanes: off\n");
        } else {
            std::printf("Voice lanes: %s, %d voices per pass\n", simd_path_name(path),
                        lanes_of(path));
        }
        // Flushed so the line appears at once even when stdout is buffered into a pipe or file.
        std::fflush(stdout);
    });
}

}  // namespace zarvo
