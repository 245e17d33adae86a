/*
 * Builds SVG markup as strings: the functions return pieces that a caller appends in drawing
 * order, since later elements cover earlier ones. Coordinates become text through svg_number or a
 * fixed format, and the shapes share one private helper that writes the element. The plot and the
 * round chart hold only numbers and derive positions from them, so ticks and levels share one
 * conversion. Escaping applies to the content of text elements; attributes and styles pass through
 * unchanged.
 */
#include "support/svg.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "support/format.h"

namespace lanemix::support {

// Makes one pass over the input, so the ampersand of an entity just written is never escaped
// again.
std::string svg_escaped(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string svg_begin(double width, double height)
{
    return formatted("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                     "viewBox=\"0 0 %.0f %.0f\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n"
                     "<rect width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n",
                     width, height, width, height, width, height);
}

// The argument's type decides the text: 18 gives "18" but 18.0 gives "18.0", so changing a
// caller's int to a double changes the picture's bytes.
svg_number::svg_number(int value) : text_(std::to_string(value)) {}

svg_number::svg_number(double value) : text_(formatted("%.1f", value)) {}

std::string svg_text(const svg_number &x, const svg_number &y, const std::string &text, std::string_view extra)
{
    return "<text x=\"" + x.text() + "\" y=\"" + y.text() + "\" " + std::string(extra) + ">" + svg_escaped(text) +
           "</text>\n";
}

std::string svg_text(double x, double y, const std::string &text, const char *extra)
{
    // The explicit svg_number picks the other overload; with the plain doubles this would call
    // itself without end.
    return svg_text(svg_number(x), svg_number(y), text, extra);
}

namespace {

// Attributes come as pointers to strings that the caller keeps alive until the call returns.
std::string element(const char *name, std::initializer_list<std::pair<const char *, const std::string *>> attributes,
                    std::string_view style)
{
    std::string out = "<";
    out += name;
    for (const auto &[attribute, value] : attributes) {
        out += ' ';
        out += attribute;
        out += "=\"";
        out += *value;
        out += '"';
    }
    if (!style.empty()) {
        out += ' ';
        out += style;
    }
    return out + "/>\n";
}

} // namespace

std::string svg_rect(const svg_number &x, const svg_number &y, const svg_number &width, const svg_number &height,
                     std::string_view style)
{
    return element("rect", {{"x", &x.text()}, {"y", &y.text()}, {"width", &width.text()}, {"height", &height.text()}},
                   style);
}

std::string svg_line(const svg_number &x1, const svg_number &y1, const svg_number &x2, const svg_number &y2,
                     std::string_view style)
{
    return element("line", {{"x1", &x1.text()}, {"y1", &y1.text()}, {"x2", &x2.text()}, {"y2", &y2.text()}}, style);
}

std::string svg_circle(const svg_number &cx, const svg_number &cy, const svg_number &r, std::string_view style)
{
    return element("circle", {{"cx", &cx.text()}, {"cy", &cy.text()}, {"r", &r.text()}}, style);
}

std::string svg_polyline(std::string_view points, std::string_view style)
{
    const std::string text(points);
    return element("polyline", {{"points", &text}}, style);
}

std::string svg_path(std::string_view d, std::string_view style)
{
    const std::string text(d);
    return element("path", {{"d", &text}}, style);
}

std::string svg_point(double x, double y)
{
    // The trailing space separates this point from the next, so a series is built by appending.
    return formatted("%.1f,%.1f ", x, y);
}

std::string svg_group(std::string_view attributes)
{
    return "<g " + std::string(attributes) + ">\n";
}

std::string svg_group_end()
{
    return "</g>\n";
}

std::string svg_translate(double x, double y)
{
    return formatted("transform=\"translate(%.1f,%.1f)\"", x, y);
}

std::string svg_turn(int x, double y)
{
    return formatted("transform=\"rotate(-90 %d %.1f)\"", x, y);
}

std::string svg_plot::frame() const
{
    return svg_rect(left, top, width, height, "fill=\"none\" stroke=\"#444\"");
}

std::string svg_plot::y_tick(double y, const std::string &label) const
{
    return svg_line(left, y, left + width, y, "stroke=\"#e4e4e4\"") +
           svg_text(left - 8, y + 4, label, "font-size=\"12\" text-anchor=\"end\"");
}

std::string svg_plot::x_tick(double x, const std::string &label) const
{
    return svg_text(x, top + height + 18, label, "font-size=\"12\" text-anchor=\"middle\"");
}

std::string svg_plot::x_title(double y, const std::string &title) const
{
    return svg_text(left + width / 2, y, title, "font-size=\"13\" text-anchor=\"middle\"");
}

std::string svg_plot::y_title(int x, const std::string &title) const
{
    const double y = top + height / 2;
    // Anchor and centre of rotation are the same point, so the middle of the title stays at half
    // the plot's height.
    return svg_text(x, y, title, "font-size=\"13\" text-anchor=\"middle\" " + svg_turn(x, y));
}

double svg_round_chart::x_of(int round) const
{
    // The half puts a round in the middle of its slot and makes the division floating: with 10
    // rounds over 600 units, round 1 lies 30 right of the left edge and round 10 lies 570.
    return plot.left + plot.width * (round - 0.5) / rounds;
}

double svg_round_chart::y_of(double weight) const
{
    // SVG's y grows downwards, hence the 1 minus: with top 50, height 400 and y_max 80, weight 20
    // lands at 50 + 400 * 0.75 = 350. y_max must be above 0, as it is both the divisor and clamp's
    // upper bound.
    return plot.top + plot.height * (1 - std::clamp(weight, 0.0, y_max) / y_max);
}

std::string svg_round_chart::axes() const
{
    std::string svg;
    for (int step = 0; step * 10 <= y_max; ++step) {
        svg += plot.y_tick(y_of(step * 10.0), std::to_string(step * 10));
    }
    for (int r = 1; r <= rounds; ++r) {
        svg += plot.x_tick(x_of(r), std::to_string(r));
    }
    // The frame comes last so that it covers the ends of the grid lines.
    return svg + plot.frame();
}

std::string svg_round_chart::level(double weight, const char *colour, const char *dash, const std::string &label) const
{
    const double y = y_of(weight);
    // The label starts 6 units beyond the plot, so the picture needs room on the right. A weight
    // above y_max is drawn on the top edge with its label unchanged.
    return svg_line(plot.left, y, plot.left + plot.width, y,
                    formatted("stroke=\"%s\" stroke-dasharray=\"%s\"", colour, dash)) +
           svg_text(plot.left + plot.width + 6, y + 4, label,
                    formatted("font-size=\"11\" fill=\"%s\"", colour).c_str());
}

std::string svg_round_chart::legend(double y, const char *colour, std::string_view style,
                                    const std::string &label) const
{
    return svg_line(plot.left + 12, y, plot.left + 32, y, formatted("stroke=\"%s\" ", colour) + std::string(style)) +
           svg_text(plot.left + 38, y + 4, label, "font-size=\"12\"");
}

std::string svg_series(std::string_view points, const char *colour, std::string_view style)
{
    // Without a fill of none, SVG would paint the area the line encloses black.
    return svg_polyline(points, formatted("fill=\"none\" stroke=\"%s\" ", colour) + std::string(style));
}

} // namespace lanemix::support
