// The JSON of a description (support/json_describe.h) is the document the
// writer gives when the same members are written by hand, value kind by
// value kind and layout by layout; a report's description names the JSON's
// members in their order, and its fields for other readers stay out of it.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/common/describe.h"
#include "analysis/component/lane_sbox.h"
#include "support/json_describe.h"
#include "support/json_writer.h"

namespace fixture {

using namespace lanemix::analysis;

struct point {
    int x = 0;
    double y = 0;
};

// The call to describe inside described_json is found through the argument's namespace, so this
// overload must stay in the same namespace as point. It also serves the points nested in cases 5
// and 6 of one_member.
template <class Visitor> void describe(const point &p, Visitor &v)
{
    v.field("x", p.x);
    v.field("y", p.y);
}

// One member of each kind, chosen by `which`.
struct one_member {
    int which = 0;
};

template <class Visitor> void describe(const one_member &m, Visitor &v)
{
    switch (m.which) {
    case 0:
        // The largest 64-bit value: passing through a double would round it up to
        // 18446744073709551616, and a signed type would make it negative.
        v.field("count", std::uint64_t{18446744073709551615U});
        break;
    case 1:
        // The literal stands next to a real bool because a char pointer converts silently to bool;
        // were that to happen, "name" would read true instead of "standard".
        v.field("name", "standard");
        v.field("flag", true);
        break;
    case 2:
        // An empty optional still gives its member, as null, and a filled one gives the bare
        // value.
        v.field("none", std::optional<int>());
        v.field("some", std::optional<int>(7));
        break;
    case 3:
        v.field("word", hex_word{0x9E37});
        break;
    case 4:
        // Odd values two apart fold into one range: 1, 3, 5, 7 become 0x0001-0x0007, while 11 lies
        // four past 7 and stands alone as 0x000B.
        v.field("list", spelled_list{{1, 3, 5, 7, 11}, true, true});
        break;
    case 5:
        // monostate is expected as null, and the other alternative as the object its own describe
        // gives.
        v.field("nothing", std::variant<std::monostate, point>());
        v.field("point", std::variant<std::monostate, point>(point{1, 0.5}));
        break;
    case 6:
        v.line(1);
        v.field("rows", std::vector<point>{{1, 2}, {3, 4}}, {lines(2, 1)});
        break;
    case 7:
        // The shapes go by nesting level: lines(2) lays out the outer array, tight each inner one.
        v.field("grid", std::vector<std::vector<int>>{{1, 2}, {3, 4}}, {lines(2), tight});
        break;
    case 8:
        v.field("kept", 1);
        // The hand-written side of case 8 has "kept" alone, so any trace of this member fails the
        // comparison.
        v.extra("not_in_json", 2);
        break;
    default:
        break;
    }
}

} // namespace fixture

namespace {

using lanemix::support::described_json;
using lanemix::support::json_hex;
using lanemix::support::json_lines;
using lanemix::support::json_tight;
using lanemix::support::json_writer;

// by_hand writes the members only; the test's loop opens and closes the object around them.
struct described_case {
    int which;
    std::function<void(json_writer &)> by_hand;
};

TEST(DescribedJson, EqualsTheWriterByHand)
{
    // y is a double here as in point, so that the whole numbers 2 and 4 are formatted as the same
    // type on both sides.
    const auto point = [](json_writer &json, int x, double y) { json.object().member("x", x).member("y", y).end(); };
    const described_case cases[] = {
        {0, [](json_writer &json) { json.member("count", std::uint64_t{18446744073709551615U}); }},
        {1, [](json_writer &json) { json.member("name", "standard").member("flag", true); }},
        {2, [](json_writer &json) { json.member("none", nullptr).member("some", 7); }},
        {3, [](json_writer &json) { json.member("word", json_hex{0x9E37}); }},
        {4, [](json_writer &json) { json.member("list", "0x0001-0x0007,0x000B"); }},
        {5,
         [&](json_writer &json) {
             json.member("nothing", nullptr).key("point");
             point(json, 1, 0.5);
         }},
        {6,
         [&](json_writer &json) {
             json.line(1).key("rows").array(json_lines(2, 1));
             point(json, 1, 2);
             point(json, 3, 4);
             json.end();
         }},
        {7,
         [](json_writer &json) {
             json.key("grid").array(json_lines(2));
             json.values(std::vector<int>{1, 2}, json_tight).values(std::vector<int>{3, 4}, json_tight).end();
         }},
        {8, [](json_writer &json) { json.member("kept", 1); }},
    };
    for (const described_case &c : cases) {
        json_writer json;
        json.object();
        c.by_hand(json);
        json.end();
        // The texts are compared as strings, so spacing and line breaks count as much as values.
        EXPECT_EQ(described_json(fixture::one_member{c.which}), json.finish()) << "member kind " << c.which;
    }
}

// The names a description gives, in order, its JSON members among them.
struct names {
    std::vector<std::string> json;
    std::vector<std::string> all;
    // Descriptions call line as well as field, so a visitor has to offer it; layout has no bearing
    // on names.
    void line(int /*indent*/) {}
    template <class T> void field(std::string_view name, const T & /*value*/, const lanemix::analysis::shape & = {})
    {
        json.emplace_back(name);
        all.emplace_back(name);
    }
    // Goes into all but not json, which is how the test below tells the two kinds of member apart.
    template <class T> void extra(std::string_view name, const T & /*value*/) { all.emplace_back(name); }
};

TEST(DescribedJson, AReportsMembersAreItsDescriptionsFieldsInOrder)
{
    // An 8-bit lane keeps the tables small; the description is the same.
    const lanemix::analysis::lane_sbox_facts facts = lanemix::analysis::compute_lane_sbox_facts({0x37, 8}, 1);
    names described;
    describe(facts, described);
    const std::string text = described_json(facts);
    std::size_t at = 0;
    for (const std::string &name : described.json) {
        // The search resumes at the previous hit, so a member written earlier than its place is
        // not found. The quotes and colon in the pattern keep a longer name or a string value from
        // matching.
        const std::size_t found = text.find("\"" + name + "\": ", at);
        ASSERT_NE(found, std::string::npos) << name;
        at = found;
    }
    for (const std::string &name : described.all) {
        if (std::find(described.json.begin(), described.json.end(), name) == described.json.end()) {
            // No colon in this pattern: the quoted name may not appear even as a value.
            EXPECT_EQ(text.find("\"" + name + "\""), std::string::npos) << name;
        }
    }
    // field adds to both lists and extra to one, so this holds only if the report has at least one
    // extra; without it the loop above would check nothing.
    EXPECT_GT(described.all.size(), described.json.size());
}

} // namespace
