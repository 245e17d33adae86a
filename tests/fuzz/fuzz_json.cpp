// The JSON reader: what it accepts, json_write writes in a canonical form
// that reads back to the same value and writes again to the same bytes.
#include <algorithm>
#include <optional>

#include "support/json.h"
#include "support/json_reader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using lanemix::support::json_reader;
using lanemix::support::json_value;

bool same(const json_value &a, const json_value &b)
{
    if (a.type != b.type || a.boolean != b.boolean || a.text != b.text || a.items.size() != b.items.size() ||
        a.member_order != b.member_order) {
        return false;
    }
    for (std::size_t index = 0; index < a.items.size(); ++index) {
        if (!same(a.items[index], b.items[index])) {
            return false;
        }
    }
    return std::all_of(a.member_order.begin(), a.member_order.end(),
                       [&](const std::string &key) { return same(a[key], b[key]); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<json_value> value = json_reader(text).read();
    if (!value) {
        return 0;
    }
    FUZZ_CHECK(value->member_order.size() == value->members.size());
    const std::string written = lanemix::support::json_write(*value);
    const std::optional<json_value> again = json_reader(written).read();
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(same(*value, *again));
    FUZZ_CHECK(lanemix::support::json_write(*again) == written);
    return 0;
}
