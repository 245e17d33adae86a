// Checks that a text is one well-formed XML element: tags nest and match,
// attributes are quoted, and only the five predefined entities appear.
#ifndef LANEMIX_TESTS_XML_CHECK_H
#define LANEMIX_TESTS_XML_CHECK_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Returns an empty string when well-formed, otherwise what is wrong.
inline std::string xml_problem(std::string_view text)
{
    // Names of the elements opened so far and not yet closed, innermost last, so a closing tag has
    // to match the back.
    std::vector<std::string> open;
    std::size_t at = 0;
    // Set by the first opening or self-closing tag and never cleared, so it still tells that a
    // root existed once the stack is empty again.
    bool root_seen = false;
    const auto is_name = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == ':';
    };
    while (at < text.size()) {
        const char c = text[at];
        if (c == '&') {
            const std::size_t end = text.find(';', at);
            // With no ';' ahead the entity becomes empty, matches none of the five and returns
            // below, so end + 1 is never computed from npos. For "&lt;" at 5, end is 8 and the
            // length 4.
            const std::string_view entity = text.substr(at, end == std::string_view::npos ? 0 : end - at + 1);
            if (entity != "&lt;" && entity != "&gt;" && entity != "&amp;" && entity != "&quot;" && entity != "&apos;") {
                return "bad entity at " + std::to_string(at);
            }
            at = end + 1;
            continue;
        }
        if (c != '<') {
            if (c == '>') {
                return "stray '>' at " + std::to_string(at);
            }
            // Outside the root only whitespace may stand; inside an element any other character
            // passes as text.
            if (open.empty() && c != ' ' && c != '\n' && c != '\t' && c != '\r') {
                return "text outside the root element at " + std::to_string(at);
            }
            ++at;
            continue;
        }
        if (text.substr(at, 2) == "<?") {
            const std::size_t end = text.find("?>", at);
            // A declaration is accepted only before the first element.
            if (end == std::string_view::npos || root_seen) {
                return "bad declaration";
            }
            at = end + 2;
            continue;
        }
        const bool closing = text.substr(at, 2) == "</";
        std::size_t name_start = at + (closing ? 2 : 1);
        std::size_t name_end = name_start;
        while (name_end < text.size() && is_name(text[name_end])) {
            ++name_end;
        }
        // "<!--" ends here too, since '!' is no name character: comments and CDATA sections are
        // reported as errors.
        if (name_end == name_start) {
            return "tag without a name at " + std::to_string(at);
        }
        const std::string name(text.substr(name_start, name_end - name_start));
        std::size_t pos = name_end;
        bool self_closing = false;
        // Each pass either ends the tag or consumes one attribute, and leaves pos just past what
        // it took.
        for (;;) {
            while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\t')) {
                ++pos;
            }
            if (pos >= text.size()) {
                return "unterminated tag " + name;
            }
            if (text[pos] == '>') {
                ++pos;
                break;
            }
            // In a closing tag "/>" is not taken here and falls through to the attribute error
            // below.
            if (text.substr(pos, 2) == "/>" && !closing) {
                self_closing = true;
                pos += 2;
                break;
            }
            if (closing) {
                return "attributes in a closing tag " + name;
            }
            const std::size_t attribute = pos;
            while (pos < text.size() && is_name(text[pos])) {
                ++pos;
            }
            // The bound on pos + 1 comes before the two reads, which need both '=' and the opening
            // quote to exist.
            if (pos == attribute || pos + 1 >= text.size() || text[pos] != '=' || text[pos + 1] != '"') {
                return "bad attribute in " + name + " at " + std::to_string(attribute);
            }
            const std::size_t value_end = text.find('"', pos + 2);
            if (value_end == std::string_view::npos ||
                text.substr(pos + 2, value_end - pos - 2).find('<') != std::string_view::npos) {
                return "bad attribute value in " + name;
            }
            pos = value_end + 1;
        }
        if (closing) {
            if (open.empty() || open.back() != name) {
                return "</" + name + "> closes nothing open";
            }
            open.pop_back();
        } else {
            // An empty stack after a root was seen means that root is closed: "<a/><b/>" fails at
            // b, while "<a><b/></a>" passes.
            if (open.empty() && root_seen) {
                return "a second root element " + name;
            }
            root_seen = true;
            if (!self_closing) {
                open.push_back(name);
            }
        }
        at = pos;
    }
    if (!open.empty()) {
        return "<" + open.back() + "> is never closed";
    }
    // Empty or all-whitespace input reaches this point without an element and is reported.
    return root_seen ? "" : "no element";
}

#endif
