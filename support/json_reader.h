// A small JSON reader of RFC 8259, strings' escapes included, that fails on
// anything malformed (and on a key given twice). Header only. Numbers keep
// the text they were written as.
#ifndef LANEMIX_SUPPORT_JSON_READER_H
#define LANEMIX_SUPPORT_JSON_READER_H

#include <cstddef>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanemix::support {

// One parsed value, owning everything below it. `type` tells which of the other fields was filled;
// the rest keep their defaults, so a value that is no object has no members and one that is no
// array has no items.
struct json_value {
    enum class kind { null, boolean, number, string, array, object } type = kind::null;
    bool boolean = false;
    double number = 0;
    std::string text; // a string's value, or a number as written
    std::vector<json_value> items;
    std::map<std::string, json_value> members;

    // Both operators throw std::out_of_range for a missing key or index, also on a value of
    // another kind; member() is for keys that may be absent.
    [[nodiscard]] const json_value &operator[](const std::string &key) const { return members.at(key); }
    [[nodiscard]] const json_value &operator[](std::size_t index) const { return items.at(index); }
    // The member `key` of an object, or nullptr where there is none.
    [[nodiscard]] const json_value *member(const std::string &key) const
    {
        const auto found = members.find(key);
        return found == members.end() ? nullptr : &found->second;
    }
};

// A recursive descent parser with one cursor, `at_`, which the private methods move forward as
// they accept text. After a failure the cursor stays where it was and every caller gives up at
// once, up to read(). The reader keeps a view, so the text must outlive it, and since the cursor
// is not set back, one reader serves one read().
class json_reader {
  public:
    explicit json_reader(std::string_view text) : text_(text) {}

    // The value of the whole text, or nothing if it is not one JSON value.
    std::optional<json_value> read()
    {
        json_value value;
        if (!value_at(value, 0)) {
            return std::nullopt;
        }
        // White space may follow the value but nothing else: "1 " is read, "1 2" is not.
        skip_space();
        return at_ == text_.size() ? std::optional<json_value>(std::move(value)) : std::nullopt;
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;

    void skip_space()
    {
        // These four are the white space of JSON; std::isspace() would let through others, such as
        // the form feed.
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    bool literal(std::string_view word)
    {
        // The cursor moves only on a match, so callers can try one word after another from the
        // same place. At the end of the text substr() gives an empty view, which matches no word.
        if (text_.substr(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    // Four hex digits of a \\u escape.
    bool code_unit(unsigned &unit)
    {
        // The cursor never passes the end of the text, so this unsigned subtraction cannot wrap.
        if (text_.size() - at_ < 4) {
            return false;
        }
        unit = 0;
        for (int index = 0; index < 4; ++index) {
            const char c = text_[at_++];
            // 16 is no hex digit's value and marks any other character.
            const unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                                   : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                   : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                                          : 16U;
            if (digit == 16U) {
                return false;
            }
            // The first digit weighs most: "00e9" goes 0, 0, 14, 14 * 16 + 9 = 233.
            unit = unit * 16 + digit;
        }
        return true;
    }

    // Appends one code point as one to four bytes; the first byte's high bits tell how many, and
    // each further byte carries six bits under 0x80. For example 0xE9 becomes C3 A9, 0x20AC
    // becomes E2 82 AC and 0x1F600 becomes F0 9F 98 80. The caller has already ruled out lone
    // surrogates.
    static void append_utf8(std::string &out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Reads one escape and appends what it stands for. The cursor must be just past the backslash.
    bool escape_at(std::string &out)
    {
        if (at_ >= text_.size()) {
            return false;
        }
        const char c = text_[at_++];
        // The two strings run in parallel: the character found at an index of `simple` stands for
        // the one at that index of `meaning`. They must keep the same length and order.
        const std::string_view simple = "\"\\/bfnrt";
        const std::string_view meaning = "\"\\/\b\f\n\r\t";
        if (const std::size_t found = simple.find(c); found != std::string_view::npos) {
            out += meaning[found];
            return true;
        }
        unsigned unit = 0;
        if (c != 'u' || !code_unit(unit)) {
            return false;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false; // a low surrogate alone
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            unsigned low = 0;
            // A high surrogate is half a character, so a second escape with the low half has to
            // follow directly.
            if (!literal("\\u") || !code_unit(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, unit);
        return true;
    }

    // Reads a quoted string from its opening quote to past the closing one and appends the decoded
    // text to `out`. It skips no space first, so the callers do.
    bool string_at(std::string &out)
    {
        if (at_ >= text_.size() || text_[at_] != '"') {
            return false;
        }
        ++at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            // Control characters must be written as escapes. Without the cast, bytes from 0x80 up
            // would be negative where char is signed, and all text beyond ASCII would be refused.
            if (static_cast<unsigned char>(text_[at_]) < 0x20) {
                return false;
            }
            if (text_[at_] == '\\') {
                ++at_;
                // The escape is consumed whole, so the quote in \" is never taken for the end of
                // the string.
                if (!escape_at(out)) {
                    return false;
                }
                continue;
            }
            out += text_[at_++];
        }
        // The text ended before the closing quote.
        if (at_ >= text_.size()) {
            return false;
        }
        ++at_;
        return true;
    }

    // Checks the grammar by hand and leaves the conversion to strtod(), which on its own would
    // also accept forms that JSON has not, such as "inf", hex or a leading '+'.
    bool number_at(json_value &value)
    {
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') {
            ++at_;
        }
        // No leading zero but the zero itself.
        if (text_.substr(at_, 2).size() == 2 && text_[at_] == '0' && text_[at_ + 1] >= '0' && text_[at_ + 1] <= '9') {
            // So "012" and "-00" fail while "0", "-0" and "0.5" pass.
            return false;
        }
        // Steps over a run of digits and tells whether there was at least one, which is what makes
        // "-", "1." and "1e+" fail.
        const auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                ++at_;
            }
            return at_ > from;
        };
        if (!digits()) {
            return false;
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!digits()) {
                return false;
            }
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
                ++at_;
            }
            if (!digits()) {
                return false;
            }
        }
        value.type = json_value::kind::number;
        // The written text keeps what the double cannot: 9007199254740993 is 2^53 + 1 and has
        // 9007199254740992 as its `number`. The copy also gives strtod() the closing zero that a
        // view lacks.
        value.text = std::string(text_.substr(start, at_ - start));
        value.number = std::strtod(value.text.c_str(), nullptr);
        return true;
    }

    // Reads one value of any kind, with the space before it, into a fresh `value`. Objects and
    // arrays call it again for what they hold, one level deeper.
    bool value_at(json_value &value, int depth)
    {
        // Bounds the recursion, so that a long run of '[' fails instead of using up the stack. A
        // value may have up to 64 containers around it.
        if (depth > 64) {
            return false;
        }
        skip_space();
        if (at_ >= text_.size()) {
            return false;
        }
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            value.type = json_value::kind::object;
            skip_space();
            // An empty object is settled before the loop; inside it a key must come next, so {"a":
            // 1,} fails.
            if (at_ < text_.size() && text_[at_] == '}') {
                ++at_;
                return true;
            }
            for (;;) {
                skip_space();
                std::string key;
                if (!string_at(key) || value.members.count(key) != 0) {
                    return false;
                }
                skip_space();
                if (!literal(":")) {
                    return false;
                }
                json_value member;
                if (!value_at(member, depth + 1)) {
                    return false;
                }
                value.members.emplace(key, std::move(member));
                skip_space();
                if (literal("}")) {
                    return true;
                }
                if (!literal(",")) {
                    return false;
                }
            }
        }
        if (c == '[') {
            ++at_;
            value.type = json_value::kind::array;
            skip_space();
            // As with objects, ']' is accepted here or after an item but not after a comma: [1,]
            // fails.
            if (literal("]")) {
                return true;
            }
            for (;;) {
                json_value item;
                if (!value_at(item, depth + 1)) {
                    return false;
                }
                value.items.push_back(std::move(item));
                skip_space();
                if (literal("]")) {
                    return true;
                }
                if (!literal(",")) {
                    return false;
                }
            }
        }
        if (c == '"') {
            value.type = json_value::kind::string;
            return string_at(value.text);
        }
        if (literal("true") || literal("false")) {
            value.type = json_value::kind::boolean;
            // Both words end in 'e', but the letter before it is 'u' in "true" and 's' in "false".
            // At least four characters were just consumed, so both indexes are in range.
            value.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
            return true;
        }
        if (literal("null")) {
            value.type = json_value::kind::null;
            return true;
        }
        // Whatever starts no other value ends up here too and fails for want of a digit.
        return number_at(value);
    }
};

} // namespace lanemix::support

#endif
