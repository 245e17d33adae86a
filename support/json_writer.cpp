/*
 * Appends JSON text to one string while a stack of frames, one for each open container, records
 * what may come next. Every value passes through begin_value() and every key through begin_item(),
 * which put the commas and line breaks before what follows, so no trailing comma has to be taken
 * back. A call that does not fit the top frame throws and marks the writer as failed. finish()
 * hands the text over once the stack is empty.
 */
#include "support/json_writer.h"

#include "support/json.h"

namespace lanemix::support {

namespace {

void break_line(std::string &out, int indent)
{
    out += '\n';
    out.append(static_cast<std::size_t>(indent), ' ');
}

} // namespace

void json_writer::misuse(const char *what)
{
    failed_ = true;
    throw json_misuse(std::string("json_writer: ") + what);
}

// The separator, and the line break the layout or line() asks for, before
// an array's item or an object's key.
void json_writer::begin_item()
{
    frame &top = open_.back();
    // A line() request goes before the container's layout and holds for one item. Minus one means
    // no line break, in both.
    const int indent = next_line_ >= 0 ? next_line_ : top.layout.items;
    next_line_ = -1;
    if (top.has_items) {
        // A space after the comma would be left trailing at the end of the line when a break
        // follows.
        out_ += indent >= 0 || top.layout.tight ? "," : ", ";
    }
    if (indent >= 0) {
        break_line(out_, indent);
    }
    top.has_items = true;
}

// Admits one value at the current place. At the top level it may be the first only; in an object
// it uses up the waiting key, whose separator key() has already written; in an array it is an item
// and gets its separator here.
void json_writer::begin_value()
{
    if (open_.empty()) {
        if (written_) {
            misuse("a second value at the top level");
        }
        written_ = true;
        return;
    }
    frame &top = open_.back();
    if (top.is_object) {
        if (!top.has_key) {
            misuse("a value in an object without its key");
        }
        top.has_key = false;
        return;
    }
    begin_item();
}

json_writer &json_writer::scalar(const std::string &text)
{
    begin_value();
    out_ += text;
    return *this;
}

json_writer &json_writer::open(bool is_object, json_layout layout)
{
    // This has to come before the push: the new container is itself a value of the one around it.
    begin_value();
    out_ += is_object ? '{' : '[';
    open_.push_back({is_object, layout});
    return *this;
}

json_writer &json_writer::object(json_layout layout)
{
    return open(true, layout);
}

json_writer &json_writer::array(json_layout layout)
{
    return open(false, layout);
}

json_writer &json_writer::end()
{
    if (open_.empty()) {
        misuse("end() with nothing open");
    }
    // `top` refers into the stack, so it must not be used after pop_back().
    const frame &top = open_.back();
    if (top.has_key) {
        misuse("an object closed after a key without its value");
    }
    if (top.layout.close >= 0) {
        break_line(out_, top.layout.close);
    }
    out_ += top.is_object ? '}' : ']';
    open_.pop_back();
    // A line() request that no item used up ends with its container and does not reach the next
    // item of the outer one.
    next_line_ = -1;
    return *this;
}

json_writer &json_writer::key(std::string_view name)
{
    if (open_.empty() || !open_.back().is_object) {
        misuse("a key outside an object");
    }
    if (open_.back().has_key) {
        misuse("a key after a key");
    }
    begin_item();
    out_ += json_string(name);
    out_ += ": ";
    open_.back().has_key = true;
    return *this;
}

json_writer &json_writer::line(int indent)
{
    // Minus one stands for no request, so a negative indent is raised to 0.
    next_line_ = indent < 0 ? 0 : indent;
    return *this;
}

json_writer &json_writer::value(std::string_view text)
{
    return scalar(json_string(text));
}

// Without this overload a string literal would pick value(bool), since a pointer converts to bool
// by a built-in conversion and to std::string_view through a constructor.
json_writer &json_writer::value(const char *text)
{
    return value(std::string_view(text));
}

json_writer &json_writer::value(const std::string &text)
{
    return value(std::string_view(text));
}

json_writer &json_writer::value(bool truth)
{
    return scalar(truth ? "true" : "false");
}

json_writer &json_writer::value(std::nullptr_t)
{
    return scalar("null");
}

json_writer &json_writer::value(double number)
{
    return scalar(json_number(number));
}

json_writer &json_writer::value(json_hex hex)
{
    return scalar(json_hex64(hex.value));
}

std::string json_writer::finish()
{
    if (failed_) {
        misuse("finish() after a misuse");
    }
    if (!open_.empty()) {
        misuse("finish() with an object or array open");
    }
    if (!written_) {
        misuse("finish() with nothing written");
    }
    std::string document = std::move(out_);
    // A moved-from string has no specified content, so it is cleared; with `written_` reset, the
    // writer can then take another document.
    out_.clear();
    written_ = false;
    return document + "\n";
}

} // namespace lanemix::support
