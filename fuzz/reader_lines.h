// The lines of a file as the installer's text reader takes them, for the
// targets that check what the installer kept of a start-up file.
#pragma once

#include <string>
#include <vector>

// A line ends at CR, LF or CR LF, a Ctrl-Z ends the file, and a line holds
// 255 characters.
inline std::vector<std::string> ReaderLines(const std::string& d) {
    std::vector<std::string> lines;
    size_t p = 0;
    while (p < d.size() && d[p] != '\x1A') {
        std::string line;
        while (p < d.size() && d[p] != '\r' && d[p] != '\n' && d[p] != '\x1A') {
            if (line.size() < 255) line += d[p];
            ++p;
        }
        if (p < d.size() && d[p] == '\r') ++p;
        if (p < d.size() && d[p] == '\n') ++p;
        lines.push_back(line);
    }
    return lines;
}
