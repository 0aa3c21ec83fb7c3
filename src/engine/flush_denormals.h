// Subnormal numbers cost a hundred times a normal one on most processors, and a decaying echo or
// filter tail sinks into them for good: the delay buffer with feedback stays subnormal after
// about 100 s. The audio and render threads therefore flush them to zero (outputs change only
// below 1e-30).
#pragma once

namespace zarvo {

// For as long as it lives, the calling thread's floating-point unit treats subnormal inputs as
// zero and flushes subnormal results to zero; the previous mode comes back at the end.
class ScopedFlushDenormals {
  public:
    ScopedFlushDenormals();
    ~ScopedFlushDenormals();
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

  private:
    unsigned long saved_;  // the control register as it was
};

}  // namespace zarvo
