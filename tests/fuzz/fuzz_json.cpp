// The JSON reader: what it accepts, json_write (tests/json_order.h) writes in a canonical form
// that reads back to the same value and writes again to the same bytes.
#include <algorithm>
#include <optional>

#include "support/json_reader.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/json_order.h"

namespace {

using lanemix::support::json_reader;
using lanemix::support::json_value;
using lanemix::tests::json_keys;

// Compares two parsed JSON values together with their key orders, which are kept in a separate
// tree that is walked in step with the values. The entry point reads the input, writes it out,
// reads that text and uses this comparison on both results, then demands that a second writing
// gives identical bytes.
bool same(const json_value &a, const json_keys &a_keys, const json_value &b, const json_keys &b_keys)
{
    // Equal sizes and key orders are settled first, so the indexing below stays in bounds and
    // walking the keys of one side covers both. Order counts: keys a, b differ from b, a.
    if (a.type != b.type || a.boolean != b.boolean || a.text != b.text || a.items.size() != b.items.size() ||
        a_keys.order != b_keys.order) {
        return false;
    }
    for (std::size_t index = 0; index < a.items.size(); ++index) {
        if (!same(a.items[index], a_keys[index], b.items[index], b_keys[index])) {
            return false;
        }
    }
    return std::all_of(a_keys.order.begin(), a_keys.order.end(),
                       [&](const std::string &key) { return same(a[key], a_keys[key], b[key], b_keys[key]); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<json_value> value = json_reader(text).read();
    if (!value) {
        return 0;
    }
    const json_keys keys = lanemix::tests::key_order(text);
    // Compares counts for the outermost value only.
    FUZZ_CHECK(keys.order.size() == value->members.size());
    const std::string written = lanemix::tests::json_write(*value, keys);
    const std::optional<json_value> again = json_reader(written).read();
    FUZZ_CHECK(again.has_value());
    const json_keys again_keys = lanemix::tests::key_order(written);
    FUZZ_CHECK(same(*value, keys, *again, again_keys));
    FUZZ_CHECK(lanemix::tests::json_write(*again, again_keys) == written);
    return 0;
}
