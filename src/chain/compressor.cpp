#include "chain/compressor.h"

namespace zarvo {

Compressor::Compressor(int sample_rate) : sample_rate(sample_rate) {}
void Compressor::process(float*, int) {}
CompressorResult apply_compressor_jit(float*, int, double envelope, double, double, double,
                                      double, double) {
    return {envelope, 0.0};
}

}  // namespace zarvo
