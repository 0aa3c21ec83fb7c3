#include "chain/dj_filter.h"

namespace zarvo {

DJFilter::DJFilter(int sample_rate) : sample_rate(sample_rate) {}
void DJFilter::set_param(double) {}
void DJFilter::set_q(double) {}
void DJFilter::set_order(double) {}
void DJFilter::process(float*, int, double, double) {}
void apply_dj_filter_jit(float*, int, float*, double, double, double, int, int) {}

}  // namespace zarvo
