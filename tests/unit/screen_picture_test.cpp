// Pictures of the screen: the web page, the PNG drawn with a console font,
// and the fonts themselves.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/host/vpc/psf_font.h"
#include "platform/host/vpc/screen_html.h"
#include "platform/host/vpc/screen_picture.h"
#include "platform/host/vpc/screen_png.h"

namespace {

ScreenImage SampleScreen() {
    ScreenImage s;
    const char* title = "A<B&";
    for (int i = 0; title[i]; ++i) s.Cells[0][i] = {static_cast<uint8_t>(title[i]), 0x1E};
    s.Cells[2][5] = {0xC4, 0x70};  // a box line
    s.Cells[2][6] = {0xDB, 0x8C};  // a full block, blinking bright red
    s.CursorRow = 4;
    s.CursorColumn = 10;
    return s;
}

// ---------------------------------------------------------------- fonts

void Put16(std::vector<uint8_t>* b, uint16_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A font of 256 glyphs 8 x 2 whose glyph g has g in its first row, mapped
// to Unicode by `map` (glyph -> code points); none when `map` is empty.
std::vector<uint8_t> Psf1(const std::vector<std::pair<int, std::vector<uint16_t>>>& map) {
    std::vector<uint8_t> b = {0x36, 0x04, static_cast<uint8_t>(map.empty() ? 0 : 2), 2};
    for (int g = 0; g < 256; ++g) {
        b.push_back(static_cast<uint8_t>(g));
        b.push_back(0);
    }
    if (map.empty()) return b;
    for (int g = 0; g < 256; ++g) {
        for (const auto& [glyph, codes] : map)
            if (glyph == g)
                for (uint16_t u : codes) Put16(&b, u);
        Put16(&b, 0xFFFF);
    }
    return b;
}

std::vector<uint8_t> Psf2(const std::vector<std::pair<int, std::string>>& map) {
    std::vector<uint8_t> b = {0x72, 0xB5, 0x4A, 0x86};
    Put32(&b, 0);
    Put32(&b, 32);
    Put32(&b, 1);
    Put32(&b, 256);
    Put32(&b, 2);  // bytes a glyph
    Put32(&b, 2);  // height
    Put32(&b, 8);  // width
    for (int g = 0; g < 256; ++g) {
        b.push_back(static_cast<uint8_t>(g));
        b.push_back(0);
    }
    for (int g = 0; g < 256; ++g) {
        for (const auto& [glyph, utf8] : map)
            if (glyph == g) b.insert(b.end(), utf8.begin(), utf8.end());
        b.push_back(0xFF);
    }
    return b;
}

uint8_t FirstRow(const Cp437Font& f, uint8_t code) {
    return f.Bits[static_cast<size_t>(code) * f.Height * f.RowBytes()];
}

TEST(PsfFont, GlyphsFoundThroughTheUnicodeTable) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint8_t code;   // CP437
        uint8_t glyph;  // the font's glyph expected for it, 0 for a blank cell
    } cases[] = {
        {"psf1 without a table is in PC order", Psf1({}), 0xC4, 0xC4},
        // U+2500 is CP437 C4h; the font keeps it at glyph 7.
        {"psf1 table", Psf1({{7, {0x2500}}, {9, {0x0041}}}), 0xC4, 7},
        {"psf1 table, a letter", Psf1({{7, {0x2500}}, {9, {0x0041}}}), 'A', 9},
        {"psf1 table, missing glyph is blank", Psf1({{7, {0x2500}}}), 'A', 0},
        // A sequence after FFFE is not a lone character.
        {"psf1 sequence ignored", Psf1({{5, {0x0020, 0xFFFE, 0x0041, 0x0301}}, {6, {0x41}}}), 'A',
         6},
        {"psf2 table", Psf2({{200, "\xE2\x94\x80"}, {3, "A"}}), 0xC4, 200},
        {"psf2 several code points", Psf2({{12, "xA"}}), 'A', 12},
        {"psf2 sequence ignored",
         Psf2({{4,
                "\xFE"
                "A"},
               {8, "A"}}),
         'A', 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Cp437Font font;
        std::string error;
        ASSERT_TRUE(ParsePsfFont(c.bytes, &font, &error)) << error;
        EXPECT_EQ(font.Width, 8);
        EXPECT_EQ(font.Height, 2);
        EXPECT_EQ(FirstRow(font, c.code), c.glyph);
    }
}

TEST(PsfFont, RefusesWhatIsNoFont) {
    std::vector<uint8_t> cut = Psf1({});
    cut.resize(100);
    std::vector<uint8_t> badSize = Psf2({});
    badSize[28] = 200;  // width
    for (const auto& bytes : {std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}, cut, badSize}) {
        Cp437Font font;
        std::string error;
        EXPECT_FALSE(ParsePsfFont(bytes, &font, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(PsfFont, AMissingFontNamesWhereItLooked) {
    ASSERT_EQ(setenv("KESTRAL_FONT", "/nonexistent/font.psf", 1), 0);
    std::vector<std::string> paths = Cp437FontPaths();
    EXPECT_EQ(paths.front(), "/nonexistent/font.psf");
    unsetenv("KESTRAL_FONT");
    Cp437Font font;
    std::string error;
    EXPECT_FALSE(LoadPsfFont("/nonexistent/font.psf", &font, &error));
    EXPECT_NE(error.find("/nonexistent/font.psf"), std::string::npos);
}

// ---------------------------------------------------------------- html

TEST(ScreenHtml, CellsColoursBlinkAndCursor) {
    std::string html = ScreenHtml(SampleScreen());
    // Text is escaped and kept in one run of its attribute; yellow on blue.
    EXPECT_NE(html.find("<span class=\"fe b1\">A&lt;B&amp;</span>"), std::string::npos) << html;
    EXPECT_NE(html.find(".fe{color:#ffff55}"), std::string::npos);
    EXPECT_NE(html.find(".b1{background:#0000aa}"), std::string::npos);
    // CP437 as Unicode; bit 7 blinks over the dark background.
    EXPECT_NE(html.find("<span class=\"f0 b7\">─</span><span class=\"fc b0 k\">█</span>"),
              std::string::npos);
    // The cursor's cell is marked, and only it.
    size_t cursor = html.find(" cur\">");
    ASSERT_NE(cursor, std::string::npos);
    EXPECT_EQ(html.find(" cur\">", cursor + 1), std::string::npos);
    // No scripts, and nothing fetched from elsewhere.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos);
    // 25 rows of the screen inside the one <pre>.
    size_t pre = html.find("<pre"), end = html.find("</pre>");
    EXPECT_EQ(std::count(html.begin() + static_cast<long>(pre),
                         html.begin() + static_cast<long>(end), '\n'),
              25);

    ScreenImage hidden = SampleScreen();
    hidden.CursorStart = 0x20;
    EXPECT_EQ(ScreenHtml(hidden).find(" cur\">"), std::string::npos);
}

// ---------------------------------------------------------------- png

struct Decoded {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;
    std::array<int, 3> At(int x, int y) const {
        size_t i = (static_cast<size_t>(y) * Width + x) * 3;
        return {Rgb[i], Rgb[i + 1], Rgb[i + 2]};
    }
};

bool DecodePng(const std::string& path, Decoded* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out->Width = static_cast<int>(image.width);
    out->Height = static_cast<int>(image.height);
    out->Rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out->Rgb.data(), 0, nullptr) != 0;
}

TEST(ScreenPng, CellsDrawnWithTheConsoleFont) {
    Cp437Font font;
    std::string error;
    ASSERT_TRUE(LoadCp437Font(&font, &error)) << error;
    ASSERT_EQ(font.Width, 8);
    ASSERT_EQ(font.Height, 16);
    auto path = std::filesystem::temp_directory_path() /
                ("kestral-screen-" + std::to_string(getpid()) + ".png");
    ScreenImage screen = SampleScreen();
    ASSERT_TRUE(WriteScreenPicture(screen, path.string(), "", &error)) << error;
    Decoded png;
    ASSERT_TRUE(DecodePng(path.string(), &png));
    std::filesystem::remove(path);
    EXPECT_EQ(png.Width, 640);
    EXPECT_EQ(png.Height, 400);

    const std::array<int, 3> blue{0, 0, 0xAA}, yellow{0xFF, 0xFF, 0x55}, black{0, 0, 0},
        grey{0xAA, 0xAA, 0xAA}, brightRed{0xFF, 0x55, 0x55};
    // The A at row 0, column 0: its glyph's pixels yellow, the rest blue,
    // and both are there.
    int fg = 0, bg = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            auto p = png.At(x, y);
            EXPECT_EQ(p, font.Pixel('A', x, y) ? yellow : blue) << x << "," << y;
            (p == yellow ? fg : bg)++;
        }
    EXPECT_GT(fg, 10);
    EXPECT_GT(bg, 10);
    // The full block fills its cell with the foreground; a blank cell is
    // the background.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(png.At(6 * 8 + x, 2 * 16 + y), brightRed);
            EXPECT_EQ(png.At(20 * 8 + x, 10 * 16 + y), black);
        }
    // The box line crosses its cell from side to side in black on grey.
    bool line = false;
    for (int y = 0; y < 16; ++y) {
        bool whole = true;
        for (int x = 0; x < 8; ++x) whole = whole && png.At(5 * 8 + x, 2 * 16 + y) == black;
        line = line || whole;
    }
    EXPECT_TRUE(line);
    EXPECT_EQ(png.At(5 * 8, 2 * 16), grey);
    // The cursor: scan lines 6 and 7 of 8 are the bottom quarter of a
    // 16-pixel cell, in the cell's light grey.
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(png.At(10 * 8 + 3, 4 * 16 + y), y >= 12 ? grey : black) << y;
}

TEST(ScreenPicture, KindByExtension) {
    EXPECT_EQ(PictureKindFor("a.html"), PictureKind::Html);
    EXPECT_EQ(PictureKindFor("A.HTM"), PictureKind::Html);
    EXPECT_EQ(PictureKindFor("shot.PNG"), PictureKind::Png);
    EXPECT_EQ(PictureKindFor("final.txt"), PictureKind::Text);
    EXPECT_EQ(PictureKindFor("final"), PictureKind::Text);
}

TEST(ScreenPicture, TheScreenBeforeAClearOnTheWayOut) {
    ScreenImage drawn = SampleScreen();
    ScreenImage blank;
    bool cleared = false;
    // Cleared and nothing drawn since (the cursor shape put back is no
    // drawing): the screen from before the clear.
    ScreenImage now = blank;
    now.CursorStart = 0x20;
    EXPECT_EQ(&LastShownScreen(now, drawn, blank, &cleared), &drawn);
    EXPECT_TRUE(cleared);
    // Drawn after the clear: what is there now.
    now = blank;
    now.Cells[3][3] = {'x', 0x07};
    EXPECT_EQ(&LastShownScreen(now, drawn, blank, &cleared), &now);
    EXPECT_FALSE(cleared);
    // A clear of a blank screen took nothing away.
    EXPECT_EQ(&LastShownScreen(blank, blank, blank, &cleared), &blank);
    EXPECT_FALSE(cleared);
}

}  // namespace
