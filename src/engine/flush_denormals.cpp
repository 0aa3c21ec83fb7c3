/*
 * Saves the calling thread's floating-point control register when the scope object is built,
 * switches on the flushing bits, and writes the saved value back when the object dies. Three small
 * helpers per processor family hide the register access; on other targets they change nothing.
 */
#include "engine/flush_denormals.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace zarvo {

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr unsigned kFlushToZero = 0x8000;       // MXCSR FTZ
constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR DAZ

unsigned long read_mode() {
    return _mm_getcsr();
}
void write_mode(unsigned long mode) {
    _mm_setcsr(static_cast<unsigned>(mode));
}
unsigned long flushing(unsigned long mode) {
    // The bits are OR-ed in, so the rounding mode and exception masks stay as the thread had them.
    return mode | kFlushToZero | kDenormalsAreZero;
}
#elif defined(__aarch64__)
constexpr unsigned long kFlushToZero = 1ul << 24;  // FPCR FZ

unsigned long read_mode() {
    unsigned long fpcr = 0;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
}
void write_mode(unsigned long mode) {
    asm volatile("msr fpcr, %0" : : "r"(mode));
}
unsigned long flushing(unsigned long mode) {
    return mode | kFlushToZero;
}
#else
unsigned long read_mode() {
    return 0;
}
void write_mode(unsigned long) {}
unsigned long flushing(unsigned long mode) {
    return mode;
}
#endif

}  // namespace

ScopedFlushDenormals::ScopedFlushDenormals() : saved_(read_mode()) {
    write_mode(flushing(saved_));
}

ScopedFlushDenormals::~ScopedFlushDenormals() {
    write_mode(saved_);
}

}  // namespace zarvo
