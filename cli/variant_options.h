// The options that choose a key and a variant of the cipher, shared by the
// commands that take them: -k/--key, -r/--rounds and -m/--multiplier.
#ifndef LANEMIX_CLI_VARIANT_OPTIONS_H
#define LANEMIX_CLI_VARIANT_OPTIONS_H

#include <getopt.h>

#include <cstdint>

#include "blocks_variant.h"

namespace lanemix::cli {

struct variant_options {
    unsigned char key[16] = {};
    bool have_key = false;
    std::uint64_t rounds = 16;
    std::uint64_t multiplier = 0x9E37;

    // Sixteen rounds of the default multiplier: the cipher itself, which runs
    // on the many-block path.
    [[nodiscard]] bool fixed() const { return rounds == 16 && multiplier == 0x9E37; }
    [[nodiscard]] cipher_variant variant() const
    {
        return *make_variant(static_cast<std::uint32_t>(multiplier), static_cast<int>(rounds));
    }
};

// What next_option() returns after it has printed the usage error of a bad
// key, round count or multiplier.
inline constexpr int bad_variant_option = -2;

// getopt_long()'s next result for the command, with -k, -r and -m (when
// `optstring` has them) taken into `options` rather than returned.
int next_option(const char *program, int argc, char **argv, const char *optstring, const struct option *long_options,
                variant_options &options);

// The long forms of -k, -r and -m, for a command's option table.
#define LANEMIX_VARIANT_LONG_OPTIONS                                                                                   \
    {"key", required_argument, nullptr, 'k'}, {"rounds", required_argument, nullptr, 'r'},                             \
    {                                                                                                                  \
        "multiplier", required_argument, nullptr, 'm'                                                                  \
    }

} // namespace lanemix::cli

#endif
