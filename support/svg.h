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

// A <text> element at (x, y) with `extra` attributes (the coordinates of
// the first form to one decimal).
std::string svg_text(double x, double y, const std::string &text, const char *extra = "");
std::string svg_text(const svg_number &x, const svg_number &y, const std::string &text, std::string_view extra);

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

// A group of elements: svg_group("font-size=\"11\"") ... svg_group_end().
std::string svg_group(std::string_view attributes);
std::string svg_group_end();
// The attributes that move a group to (x, y) and turn a text a quarter
// about the point (x, y): transform="translate(60.0,78.0)", transform="rotate(-90 18 230.0)".
std::string svg_translate(double x, double y);
std::string svg_turn(int x, double y);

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

// A chart of a weight by round: rounds 1..R across (each in the middle of
// its slot), weights 0..y_max up, a grid line every 10.
//
//   const svg_round_chart chart{{left, top, plot_width, plot_height}, rounds, y_max};
//   svg += chart.axes() + chart.plot.x_title(...) + chart.plot.y_title(...);
//   svg += chart.level(64, "#1f5fa8", "6 4", "64: 2^64 pairs");
//   svg += svg_series(points, "#1f5fa8", "stroke-width=\"2\"");
//   svg += chart.legend(legend_y, "#1f5fa8", "stroke-width=\"2\"", "differential (margin 2)");
struct svg_round_chart {
    svg_plot plot;
    int rounds;
    double y_max;

    [[nodiscard]] double x_of(int round) const;
    // Clamped to 0..y_max.
    [[nodiscard]] double y_of(double weight) const;
    // The grid with its weights, the rounds under the plot, the frame.
    [[nodiscard]] std::string axes() const;
    // A dashed line across the plot at `weight` in `colour`, labelled right of the plot.
    [[nodiscard]] std::string level(double weight, const char *colour, const char *dash,
                                    const std::string &label) const;
    // A legend entry at the plot's top left: a short line of the series's
    // colour and style, and its label.
    [[nodiscard]] std::string legend(double y, const char *colour, std::string_view style,
                                     const std::string &label) const;
};

// The line through a series's points (svg_point's), in `colour` with `style`.
std::string svg_series(std::string_view points, const char *colour, std::string_view style);

} // namespace lanemix::support

#endif
