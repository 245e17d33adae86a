// Pieces of the SVG pictures that every command draws the same way.
#ifndef LANEMIX_SUPPORT_SVG_H
#define LANEMIX_SUPPORT_SVG_H

#include <string>

namespace lanemix::support {

// `text` with '<', '>', '&' and '"' as entities.
std::string svg_escaped(const std::string &text);

// A <text> element at (x, y) with `extra` attributes.
std::string svg_text(double x, double y, const std::string &text, const char *extra = "");

// The opening <svg> element of a width x height picture on a white
// background, in the font of every picture; close with "</svg>\n".
std::string svg_begin(double width, double height);

} // namespace lanemix::support

#endif
