// The bench's clock: processor time in ticks of CLOCKS_PER_SEC.
#ifndef LANEMIX_CLOCK_SOURCE_H
#define LANEMIX_CLOCK_SOURCE_H

#include <ctime>

// std::clock().
std::clock_t processor_clock();

// Where the throughput test reads the time; processor_clock unless a test
// scripts the readings.
extern std::clock_t (*clock_source)();

#endif
