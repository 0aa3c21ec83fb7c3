// The instruction set the voice lanes run on, chosen once per process: the widest the processor
// has, or a narrower one named by the environment variable ZARVO_VOICE_LANES ("avx512", "avx2",
// "sse2", or "off" for one voice at a time), so every path can be checked on one machine.
#pragma once

namespace zarvo {

enum class SimdPath {
    off,     // every voice renders on its own
    sse2,    // two voices per pass: the x86-64 baseline
    avx2,    // four voices per pass
    avx512,  // eight voices per pass
};

// Voices per pass on a path (1 when off).
int lanes_of(SimdPath path);

// "AVX-512", "AVX2", "SSE2" or "off".
const char* simd_path_name(SimdPath path);

// The widest path this processor runs (off where the voice lanes are not built).
SimdPath widest_simd_path();

// The path the engine uses: the widest, narrowed by ZARVO_VOICE_LANES when that names a
// narrower one (an unknown or wider name changes nothing). Read once, at the first call.
SimdPath chosen_simd_path();

// Prints the chosen path once per process, e.g. "Voice lanes: AVX-512, 8 voices per pass" (or
// "Voice lanes: off"). Thread-safe.
void announce_simd_path();

}  // namespace zarvo
