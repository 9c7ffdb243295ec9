/*
 * Paints the cells into an RGB buffer and compresses it to PNG bytes in memory through libpng.
 * WriteScreenPng joins the steps: load a font, DrawScreen, EncodePng, and only then open the
 * output file. libpng's callbacks find their data through a PngSink, registered as both the error
 * and the output pointer, where they append bytes and keep the error message. An error during the
 * write jumps back into WriteRows, which turns it into a false return.
 */
#include "platform/host/vpc/screen_png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <fstream>

#include "platform/host/vpc/screen_palette.h"

RgbImage DrawScreen(const ScreenImage& screen, const Cp437Font& font) {
    RgbImage image;
    image.Width = ScreenImage::Columns * font.Width;
    image.Height = ScreenImage::Rows * font.Height;
    image.Pixels.assign(static_cast<size_t>(image.Width) * image.Height * 3, 0);
    // A colour screen's cursor is set in scan lines of an 8-line cell; a
    // taller font draws each of them proportionally thicker.
    const bool cursorShown = screen.CursorVisible();
    const int cursorTop = screen.CursorStart * font.Height / 8;
    const int cursorBottom = (screen.CursorEnd + 1) * font.Height / 8;
    for (int r = 0; r < ScreenImage::Rows; ++r) {
        for (int c = 0; c < ScreenImage::Columns; ++c) {
            const ScreenCell& cell = screen.Cells[r][c];
            const PcColour& fg = PcPalette[cell.Attr & 0x0F];
            const PcColour& bg = PcPalette[(cell.Attr >> 4) & 0x07];
            bool cursorHere = cursorShown && r == screen.CursorRow && c == screen.CursorColumn;
            for (int y = 0; y < font.Height; ++y) {
                bool cursorLine = cursorHere && y >= cursorTop && y < cursorBottom;
                // A cell's lines lie a full image width apart, so the pointer is worked out anew
                // for each one. With an 8 x 16 font the image is 640 wide, and the cell at row 1,
                // column 2 starts at byte (16 * 640 + 16) * 3 = 30768.
                uint8_t* p =
                    &image.Pixels[((static_cast<size_t>(r) * font.Height + y) * image.Width +
                                   static_cast<size_t>(c) * font.Width) *
                                  3];
                for (int x = 0; x < font.Width; ++x, p += 3) {
                    const PcColour& colour = cursorLine || font.Pixel(cell.Char, x, y) ? fg : bg;
                    p[0] = colour.Red;
                    p[1] = colour.Green;
                    p[2] = colour.Blue;
                }
            }
        }
    }
    return image;
}

namespace {

struct PngSink {
    std::vector<uint8_t>* Out;
    std::string Error;
};

// libpng delivers the stream in pieces, in order, so appending is enough.
void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->Out->insert(sink->Out->end(), data, data + length);
}

void Flush(png_structp) {}

// libpng requires that an error handler does not return. The message is copied before the jump,
// which abandons the libpng frames in between.
void OnError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    sink->Error = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

}  // namespace

namespace {

// Nothing with a destructor lives in this frame: a libpng error comes back
// through longjmp.
bool WriteRows(png_structp writer, png_infop info, png_bytepp rows, png_uint_32 width,
               png_uint_32 height) {
    if (setjmp(png_jmpbuf(writer))) return false;
    png_set_IHDR(writer, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(writer, info, rows);
    png_write_png(writer, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

}  // namespace

bool EncodePng(const RgbImage& image, std::vector<uint8_t>* png, std::string* error) {
    png->clear();
    PngSink sink{png, {}};
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
    png_infop info = writer ? png_create_info_struct(writer) : nullptr;
    if (!info) {
        png_destroy_write_struct(&writer, nullptr);
        *error = "libpng has no memory";
        return false;
    }
    // The row table belongs to this frame and not to WriteRows, so it is still freed normally
    // after a libpng error. Its entries point into the image, which must outlive the write.
    std::vector<png_bytep> rows(static_cast<size_t>(image.Height));
    for (int y = 0; y < image.Height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(
            &image.Pixels[static_cast<size_t>(y) * static_cast<size_t>(image.Width) * 3]);
    png_set_write_fn(writer, &sink, WriteBytes, Flush);
    bool ok = WriteRows(writer, info, rows.data(), static_cast<png_uint_32>(image.Width),
                        static_cast<png_uint_32>(image.Height));
    png_destroy_write_struct(&writer, &info);
    if (!ok) *error = "libpng: " + sink.Error;
    return ok;
}

bool WriteScreenPng(const ScreenImage& screen, const std::string& path, std::string* error) {
    Cp437Font font;
    std::vector<uint8_t> png;
    std::string why;
    // Drawing needs a loaded font, so the order of the two tests matters. When either fails, the
    // output file has not been opened and an existing one keeps its contents.
    if (!LoadCp437Font(&font, &why) || !EncodePng(DrawScreen(screen, font), &png, &why)) {
        *error = path + ": " + why;
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
