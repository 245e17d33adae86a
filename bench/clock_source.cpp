/*
 * Wraps std::clock() and makes that wrapper the initial, replaceable clock.
 */
#include "bench/clock_source.h"

std::clock_t processor_clock()
{
    return std::clock();
}

std::clock_t (*clock_source)() = processor_clock;
