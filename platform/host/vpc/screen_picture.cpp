/*
 * Picks the output form from the file name and passes the screen to the matching writer, turning a
 * failure into a message for the caller. It also decides which of several saved screens is worth
 * showing after a run, by comparing their cells.
 */
#include "platform/host/vpc/screen_picture.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/host/vpc/screen_dump.h"
#include "platform/host/vpc/screen_html.h"
#include "platform/host/vpc/screen_png.h"

namespace {

// Only the path's characters are lowered, so ext must be given in lower case.
bool EndsWith(const std::string& path, const char* ext) {
    size_t n = std::strlen(ext);
    if (path.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != ext[i])
            return false;
    return true;
}

// Compares characters and attributes but not the cursor, walking the rows as one block of 2000
// cells.
bool SameCells(const ScreenImage& a, const ScreenImage& b) {
    return std::equal(&a.Cells[0][0], &a.Cells[0][0] + ScreenImage::Rows * ScreenImage::Columns,
                      &b.Cells[0][0]);
}

}  // namespace

PictureKind PictureKindFor(const std::string& path) {
    if (EndsWith(path, ".html") || EndsWith(path, ".htm")) return PictureKind::Html;
    if (EndsWith(path, ".png")) return PictureKind::Png;
    return PictureKind::Text;
}

bool WriteScreenPicture(const ScreenImage& screen, const std::string& path,
                        const std::string& attrPath, std::string* error) {
    switch (PictureKindFor(path)) {
        case PictureKind::Png:
            return WriteScreenPng(screen, path, error);
        case PictureKind::Html: {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << ScreenHtml(screen);
            if (!out) {
                *error = path + ": " + std::strerror(errno);
                return false;
            }
            return true;
        }
        case PictureKind::Text:
            break;
    }
    // An empty path also counts as text; WriteDump then writes just the attributes, if attrPath
    // names a file.
    if (!WriteDump(screen, path, attrPath)) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Returns a reference to one of its arguments, so the caller must keep both candidates alive. If
// the clear changed no cell, cleared is false and the present screen is returned.
const ScreenImage& LastShownScreen(const ScreenImage& now, const ScreenImage& beforeClear,
                                   const ScreenImage& afterClear, bool* cleared) {
    // The cursor shape put back after the clear is no drawing.
    *cleared = SameCells(now, afterClear) && !SameCells(beforeClear, afterClear);
    return *cleared ? beforeClear : now;
}
