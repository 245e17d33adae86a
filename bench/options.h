// The options of lanemix-bench, declared once for its parser, its help and
// its manual page.
#ifndef LANEMIX_BENCH_OPTIONS_H
#define LANEMIX_BENCH_OPTIONS_H

#include <cstdint>

#include "support/option_table.h"

namespace lanemix {

struct bench_arguments {
    std::uint64_t seed = 0; // when given; the program takes it from the clock otherwise
    bool version = false;
};

support::option_list bench_options(bench_arguments &arguments);

// The page's -h/--help of the bench.
support::option_list bench_program_options();

} // namespace lanemix

#endif
