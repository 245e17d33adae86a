// The variant options written back as arguments, for the option targets'
// property: what a parser accepted, written out and parsed again, gives the
// same values.
#ifndef LANEMIX_TESTS_FUZZ_VARIANT_ARGUMENTS_H
#define LANEMIX_TESTS_FUZZ_VARIANT_ARGUMENTS_H

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "blocks_variant.h"
#include "variant_options.h"

namespace lanemix_fuzz {

// The options that give back `v`, as a user would write them.
inline std::vector<std::string> variant_arguments(const lanemix::cli::variant_options &v, bool with_key)
{
    std::vector<std::string> out;
    if (with_key) {
        std::string key;
        for (const unsigned char byte : v.key) {
            key += "0123456789abcdef"[byte >> 4];
            key += "0123456789abcdef"[byte & 15];
        }
        out.insert(out.end(), {"--key", key});
    }
    out.insert(out.end(),
               {"--rounds", std::to_string(v.rounds), "--multiplier", std::to_string(v.multiplier), "--rotation",
                std::to_string(v.rotation), "--key-schedule", lanemix::key_schedule_name(v.schedule_kind)});
    return out;
}

inline bool same_variant(const lanemix::cli::variant_options &a, const lanemix::cli::variant_options &b)
{
    return std::equal(std::begin(a.key), std::end(a.key), std::begin(b.key)) && a.have_key == b.have_key &&
           a.rounds == b.rounds && a.multiplier == b.multiplier && a.rotation == b.rotation &&
           a.schedule_kind == b.schedule_kind;
}

} // namespace lanemix_fuzz

#endif
