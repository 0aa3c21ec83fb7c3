// Counts heap allocations, on every thread, between start and stop: linking this library into a
// test executable replaces the global allocation functions with counting ones. Under
// ThreadSanitizer, whose runtime defines those functions itself, there is no counter.
#pragma once

namespace zarvo::test {

// Whether this build counts (false under ThreadSanitizer: tests that need it skip).
bool allocation_counter_available();

void start_counting_allocations();
// The allocations counted since the start; counting stops.
long stop_counting_allocations();

}  // namespace zarvo::test
