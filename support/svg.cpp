#include "support/svg.h"

#include "support/format.h"

namespace lanemix::support {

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

std::string svg_text(double x, double y, const std::string &text, const char *extra)
{
    return formatted("<text x=\"%.1f\" y=\"%.1f\" %s>%s</text>\n", x, y, extra, svg_escaped(text).c_str());
}

std::string svg_begin(double width, double height)
{
    return formatted("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                     "viewBox=\"0 0 %.0f %.0f\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n"
                     "<rect width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n",
                     width, height, width, height, width, height);
}

} // namespace lanemix::support
