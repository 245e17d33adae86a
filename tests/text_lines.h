// Splits captured output into its lines, without the line ends.
#ifndef LANEMIX_TESTS_TEXT_LINES_H
#define LANEMIX_TESTS_TEXT_LINES_H

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

#endif
