// Each command's option parsing as a function of its own, run before any
// work: the command calls it, and so do the fuzz targets, which feed it
// whatever argv they make up. A parser prints at most one usage error and
// has no other effect.
#ifndef LANEMIX_CLI_PARSERS_H
#define LANEMIX_CLI_PARSERS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "symmetry.h"
#include "variant_options.h"

namespace lanemix::cli {

struct cipher_arguments {
    variant_options variant;
    std::vector<std::array<unsigned char, 8>> blocks; // the operands; none: standard input
};
parse_outcome parse_cipher_arguments(int argc, char **argv, bool decrypt, cipher_arguments &arguments);

struct stream_arguments {
    variant_options variant;
    bool endless = true;
    std::uint64_t bytes = 0;
    std::uint64_t offset = 0;
};
parse_outcome parse_stream_arguments(int argc, char **argv, stream_arguments &arguments);

struct symmetry_arguments {
    analysis::symmetry_config config; // the seed as given (drawn from the clock after parsing)
    sampling_options sampling;
    std::string json_path;
    std::string svg_path;
};
parse_outcome parse_symmetry_arguments(int argc, char **argv, symmetry_arguments &arguments);

} // namespace lanemix::cli

#endif
