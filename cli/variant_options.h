// The options that choose a key and a variant of the cipher, declared once
// for the commands that take them: -k/--key, -r/--rounds, -m/--multiplier,
// and the long-only --rotation and --key-schedule.
#ifndef LANEMIX_CLI_VARIANT_OPTIONS_H
#define LANEMIX_CLI_VARIANT_OPTIONS_H

#include <cstdint>

#include "cipher/blocks_variant.h"
#include "cipher/multiplier.h"
#include "support/option_table.h"

namespace lanemix::cli {

struct variant_options {
    unsigned char key[16] = {};
    bool have_key = false;
    std::uint64_t rounds = 16;
    std::uint64_t multiplier = multiplier_lane;
    std::uint64_t rotation = cipher_variant{}.rotation;
    key_schedule_kind schedule_kind = key_schedule_kind::standard;

    [[nodiscard]] cipher_variant variant() const
    {
        return *make_variant(static_cast<std::uint32_t>(multiplier), static_cast<int>(rounds),
                             static_cast<int>(rotation), schedule_kind);
    }
    // The cipher itself, which runs on the many-block path.
    [[nodiscard]] bool fixed() const { return is_default_variant(variant()); }
    // The subkeys of `key` under the chosen schedule.
    [[nodiscard]] key_schedule schedule() const { return schedule_key_variant(key, variant()); }
};

// Which of the variant's options a command takes.
enum variant_part : unsigned {
    variant_key = 1,           // -k/--key HEX
    variant_rounds = 2,        // -r/--rounds R
    variant_multiplier = 4,    // -m/--multiplier M
    variant_rotation = 8,      // --rotation N
    variant_key_schedule = 16, // --key-schedule S
    variant_shape = variant_rounds | variant_multiplier | variant_rotation | variant_key_schedule,
    variant_all = variant_key | variant_shape,
};

// The rows of the `parts` (variant_part bits) into `options`.
support::option_list variant_rows(variant_options &options, unsigned parts);

} // namespace lanemix::cli

#endif
