/*
 * Turns the screen's cells into two text forms, characters and attributes, and writes either or
 * both to files. Both text functions walk the cells row by row and return one finished string,
 * which WriteDump hands to WriteFile in one piece.
 */
#include "platform/host/vpc/screen_dump.h"

#include <cstdio>
#include <fstream>

#include "platform/host/common/cp437.h"

std::string ScreenText(const ScreenImage& screen) {
    std::string text;
    for (const auto& row : screen.Cells) {
        for (const auto& cell : row) text += Cp437Glyph(cell.Char);
        text += '\n';
    }
    return text;
}

std::string ScreenAttrText(const ScreenImage& screen) {
    std::string text;
    char hex[4];
    for (const auto& row : screen.Cells) {
        for (int c = 0; c < ScreenImage::Columns; ++c) {
            std::snprintf(hex, sizeof hex, "%02X", row[c].Attr);
            if (c) text += ' ';
            text += hex;
        }
        text += '\n';
    }
    return text;
}

namespace {
bool WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // A full disk shows only once the buffer is written out.
    out.close();
    return !out.fail();
}
}  // namespace

bool WriteDump(const ScreenImage& screen, const std::string& textPath,
               const std::string& attrPath) {
    bool ok = true;
    // An empty path skips its file. The write stands to the left of the &&, so a failed text file
    // does not keep the attribute file from being tried.
    if (!textPath.empty()) ok = WriteFile(textPath, ScreenText(screen)) && ok;
    if (!attrPath.empty()) ok = WriteFile(attrPath, ScreenAttrText(screen)) && ok;
    return ok;
}
