// Pieces of the SVG pictures that every command draws the same way: the
// document, text, the shapes, and the frame, grid, ticks and axis titles of
// a chart.
//
//   std::string svg = svg_begin(760, 460);
//   svg += svg_text(70, 28, "title", "font-size=\"16\" font-weight=\"bold\"");
//   svg += svg_rect(x, y, 22, 9, "fill=\"#000000\"");      // x="60.0" ... width="22"
//   svg += svg_circle(x, y, 4.5, "fill=\"#1f5fa8\"");
//   svg += "</svg>\n";
#ifndef LANEMIX_SUPPORT_SVG_H
#define LANEMIX_SUPPORT_SVG_H

#include <string>
#include <string_view>

namespace lanemix::support {

// `text` with '<', '>', '&' and '"' as entities.
std::string svg_escaped(const std::string &text);

// A <text> element at (x, y) with `extra` attributes.
std::string svg_text(double x, double y, const std::string &text, const char *extra = "");

// The opening <svg> element of a width x height picture on a white
// background, in the font of every picture; close with "</svg>\n".
std::string svg_begin(double width, double height);

// A coordinate or length as the pictures write it: an int as it is ("0",
// "18"), a double to one decimal ("60.0").
class svg_number {
  public:
    // cppcheck-suppress noExplicitConstructor ; a number is a number
    svg_number(int value); // NOLINT(google-explicit-constructor): a number is a number
    // cppcheck-suppress noExplicitConstructor
    svg_number(double value); // NOLINT(google-explicit-constructor)
    const std::string &text() const { return text_; }

  private:
    std::string text_;
};

// The shapes, each an element on a line of its own; `style` holds the other
// attributes, e.g. "fill=\"none\" stroke=\"#444\"".
std::string svg_rect(const svg_number &x, const svg_number &y, const svg_number &width, const svg_number &height,
                     std::string_view style);
std::string svg_line(const svg_number &x1, const svg_number &y1, const svg_number &x2, const svg_number &y2,
                     std::string_view style);
std::string svg_circle(const svg_number &cx, const svg_number &cy, const svg_number &r, std::string_view style);
std::string svg_polyline(std::string_view points, std::string_view style);
std::string svg_path(std::string_view d, std::string_view style);
// A point of a polyline, "x,y " to one decimal.
std::string svg_point(double x, double y);

// The plot area of a chart by round, and the frame, grid, ticks and axis
// titles that such charts share:
//
//   const svg_plot plot{left, top, plot_width, plot_height};
//   for (each grid value w) svg += plot.y_tick(y_of(w), formatted("%.0f", w));
//   for (each round r) svg += plot.x_tick(x_of(r), std::to_string(r));
//   svg += plot.frame() + plot.x_title(height - 18, "rounds") + plot.y_title(18, "weight");
struct svg_plot {
    double left;
    double top;
    double width;
    double height;

    // The plot's outline.
    std::string frame() const;
    // A light grid line across the plot at y, with its label left of the plot.
    std::string y_tick(double y, const std::string &label) const;
    // A label under the plot at x.
    std::string x_tick(double x, const std::string &label) const;
    // The title of the horizontal axis, centred under the plot at y.
    std::string x_title(double y, const std::string &title) const;
    // The title of the vertical axis, turned a quarter, centred at x.
    std::string y_title(int x, const std::string &title) const;
};

} // namespace lanemix::support

#endif
