// The morphing operator shape: four banks ("Classic", "Pulse", "Rectify", "Irregular") over a
// morph position 0..12, plus the wave folder and the repeatable noise hash.
#pragma once

namespace zarvo {

double generate_wave_morphed_jit(double phase, double morph, double fold_amount, double frequency,
                                 double sample_rate);

// sin(x × (1 + 8 × amount)) above amount 0.001, otherwise x unchanged.
double wave_folder(double x, double amount);

// Repeatable pseudo-random value for an integer index: [−1, 1), or [0, 1) when unipolar.
double deterministic_noise(long long index, bool unipolar = false);

}  // namespace zarvo
