#include "platform/host/vpc/screen_dump.h"

#include <cstdio>
#include <fstream>
#include <string_view>

#include "platform/host/common/cp437.h"
#include "platform/host/common/utf8.h"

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

// A text is looked for within one row. It is searched as the screen keeps
// it, in code page 437: a program that writes a line at a time is looked at
// after every line, and the screen is not turned into UTF-8 for each look.
bool ScreenShowsText(const ScreenImage& image, const std::string& text) {
    std::string wanted;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
        Utf8Sequence seq = ReadUtf8(bytes + i, text.size() - i);
        int c = seq.Result == Utf8Sequence::Valid ? Cp437FromUnicode(seq.CodePoint) : -1;
        // No cell shows it: no row can hold the text.
        if (c < 0) return false;
        wanted += static_cast<char>(c);
        i += seq.Length;
    }
    char row[ScreenImage::Columns];
    for (const auto& cells : image.Cells) {
        // A NUL cell draws as a blank.
        for (int c = 0; c < ScreenImage::Columns; ++c)
            row[c] = cells[c].Char == 0 ? ' ' : static_cast<char>(cells[c].Char);
        if (std::string_view(row, sizeof row).find(wanted) != std::string_view::npos) return true;
    }
    return false;
}
