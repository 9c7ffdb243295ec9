/*
 * Turns a console font's bytes into 256 bitmaps indexed by code page 437 code. One of two format
 * readers notes where the glyphs lie and which code points each shows; the parser then finds a
 * glyph for each code's character and copies its bitmap. Loading from disk unpacks the file before
 * parsing, and the default load tries a list of paths in turn. Failures come back as false with a
 * reason.
 */
#include "platform/host/vpc/psf_font.h"

#include <zlib.h>

#include <cstdlib>
#include <string_view>

#include "platform/host/common/cp437.h"
#include "platform/host/common/little_endian.h"

namespace {

// Reads one code point at *at, which must be below s.size(), and moves past it. Malformed bytes
// are not rejected, and a sequence cut off by the end of s yields what was gathered. At least one
// byte is consumed, so loops over a table end.
uint32_t DecodeUtf8(std::string_view s, size_t* at) {
    auto b = static_cast<unsigned char>(s[*at]);
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    // The mask drops the length marker of the lead byte: E2 96 88 has two extra bytes, so 0x3F >>
    // 2 keeps 2, and the next two bytes make it 0x96, then 0x2588.
    uint32_t cp = extra ? (b & (0x3Fu >> extra)) : b;
    ++*at;
    for (int k = 0; k < extra && *at < s.size(); ++k, ++*at)
        cp = (cp << 6) | (static_cast<unsigned char>(s[*at]) & 0x3Fu);
    return cp;
}

// What both readers hand to the parser. Once a reader returns true, all Count glyphs lie inside
// the file. Unicode stays empty when the font has no table.
struct RawFont {
    uint32_t Count = 0, Width = 0, Height = 0, GlyphBytes = 0;
    size_t GlyphsAt = 0;
    // For every glyph the code points it shows alone (sequences are left
    // out: a cell holds one character).
    std::vector<std::vector<uint32_t>> Unicode;
};

// Needs at least four bytes, which the caller has checked. Rows are one byte wide, so a glyph
// takes Height bytes.
bool ReadPsf1(const std::vector<uint8_t>& b, RawFont* f, std::string* error) {
    uint8_t mode = b[2];
    f->Count = (mode & 1) ? 512 : 256;
    f->Width = 8;
    f->Height = b[3];
    f->GlyphBytes = f->Height;
    f->GlyphsAt = 4;
    // The end of the glyphs, where a table would start: 256 glyphs of height 16 give 4 + 4096 =
    // 4100.
    size_t at = f->GlyphsAt + static_cast<size_t>(f->Count) * f->GlyphBytes;
    if (f->Height == 0 || at > b.size()) {
        *error = "its glyphs are cut short";
        return false;
    }
    if (!(mode & 2)) return true;
    f->Unicode.resize(f->Count);
    // A table that ends early is no error: the glyphs it does not reach keep empty lists.
    for (uint32_t g = 0; g < f->Count && at + 1 < b.size(); ++g) {
        bool sequence = false;
        while (at + 1 < b.size()) {
            uint32_t u = b[at] | static_cast<uint32_t>(b[at + 1]) << 8;
            at += 2;
            if (u == 0xFFFF) break;
            // Sequences run up to the glyph's 0xFFFF, so the flag stays set until then.
            if (u == 0xFFFE) sequence = true;
            if (!sequence) f->Unicode[g].push_back(u);
        }
    }
    return true;
}

bool ReadPsf2(const std::vector<uint8_t>& b, RawFont* f, std::string* error) {
    if (b.size() < 32) {
        *error = "its header is cut short";
        return false;
    }
    uint32_t header = Get32(&b[8]), flags = Get32(&b[12]);
    f->Count = Get32(&b[16]);
    f->GlyphBytes = Get32(&b[20]);
    f->Height = Get32(&b[24]);
    f->Width = Get32(&b[28]);
    f->GlyphsAt = header;
    // GlyphBytes may exceed what the rows need, never fall short: a 9 x 16 glyph needs 2 * 16 = 32
    // bytes.
    if (f->Width == 0 || f->Width > 32 || f->Height == 0 || f->Height > 64 || f->Count == 0 ||
        f->Count > 65536 || f->GlyphBytes < (f->Width + 7) / 8 * f->Height) {
        *error = "its glyph sizes make no sense";
        return false;
    }
    size_t at = header + static_cast<size_t>(f->Count) * f->GlyphBytes;
    // A header below 32 would put glyphs over the fields just read.
    if (header < 32 || at > b.size()) {
        *error = "its glyphs are cut short";
        return false;
    }
    if (!(flags & 1)) return true;
    f->Unicode.resize(f->Count);
    std::string_view table(reinterpret_cast<const char*>(b.data()) + at, b.size() - at);
    size_t i = 0;
    for (uint32_t g = 0; g < f->Count && i < table.size(); ++g) {
        bool sequence = false;
        while (i < table.size()) {
            auto c = static_cast<unsigned char>(table[i]);
            // FF and FE never occur in UTF-8, so both markers can be tested before decoding.
            if (c == 0xFF) {
                ++i;
                break;
            }
            if (c == 0xFE) {
                sequence = true;
                ++i;
                continue;
            }
            uint32_t u = DecodeUtf8(table, &i);
            if (!sequence) f->Unicode[g].push_back(u);
        }
    }
    return true;
}

}  // namespace

// The font is left untouched unless all checks pass.
bool ParsePsfFont(const std::vector<uint8_t>& bytes, Cp437Font* font, std::string* error) {
    RawFont raw;
    bool ok;
    if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04)
        ok = ReadPsf1(bytes, &raw, error);
    else if (bytes.size() >= 4 && bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A &&
             bytes[3] == 0x86)
        ok = ReadPsf2(bytes, &raw, error);
    else {
        *error = "it is not a PSF console font";
        ok = false;
    }
    if (!ok) return false;
    // Without a table the code itself is the glyph index, so 255 must exist.
    if (raw.Unicode.empty() && raw.Count < 256) {
        *error = "it has fewer than 256 glyphs and no Unicode table";
        return false;
    }
    font->Width = static_cast<int>(raw.Width);
    font->Height = static_cast<int>(raw.Height);
    // RowBytes() works from Width, which must be set first.
    const size_t rowBytes = static_cast<size_t>(font->RowBytes());
    const size_t glyphBytes = rowBytes * raw.Height;
    font->Bits.assign(256 * glyphBytes, 0);
    for (int code = 0; code < 256; ++code) {
        std::string_view glyph = Cp437Glyph(static_cast<uint8_t>(code));
        size_t at = 0;
        uint32_t wanted = DecodeUtf8(glyph, &at);
        // A font without a table is taken to be in the PC's own order; one
        // with a table but no glyph for the character leaves the cell blank.
        long index = raw.Unicode.empty() ? code : -1;
        // The first glyph listing the character wins; the break leaves only the inner loop, and
        // index ends the outer one.
        for (uint32_t g = 0; index < 0 && g < raw.Unicode.size(); ++g)
            for (uint32_t u : raw.Unicode[g])
                if (u == wanted) {
                    index = g;
                    break;
                }
        if (index < 0) continue;
        const uint8_t* src = &bytes[raw.GlyphsAt + static_cast<size_t>(index) * raw.GlyphBytes];
        // Source glyphs are raw.GlyphBytes apart but only glyphBytes are copied, which drops any
        // padding.
        std::copy(src, src + glyphBytes, &font->Bits[static_cast<size_t>(code) * glyphBytes]);
    }
    return true;
}

bool LoadPsfFont(const std::string& path, Cp437Font* font, std::string* error) {
    // gzread passes a file that is not compressed through as it is.
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[8192];
    int n;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
        // Bounds the unpacked size, since a small compressed file can expand enormously; n = -1
        // joins the path of a read error.
        if (bytes.size() > (16u << 20)) {
            n = -1;
            break;
        }
    }
    gzclose(in);
    if (n < 0) {
        *error = path + ": cannot be read as a font";
        return false;
    }
    std::string why;
    if (!ParsePsfFont(bytes, font, &why)) {
        *error = path + ": " + why;
        return false;
    }
    return true;
}

// An empty KESTRAL_FONT counts as unset.
std::vector<std::string> Cp437FontPaths() {
    std::vector<std::string> paths;
    if (const char* named = std::getenv("KESTRAL_FONT"); named && *named) paths.push_back(named);
    for (const char* p : {"/usr/share/consolefonts/default8x16.psf.gz",
                          "/usr/share/consolefonts/default8x16.psfu.gz",
                          "/usr/share/kbd/consolefonts/default8x16.psfu.gz",
                          "/usr/share/kbd/consolefonts/default8x16.psf.gz",
                          "/usr/lib/kbd/consolefonts/default8x16.psfu.gz"})
        paths.push_back(p);
    return paths;
}

// A named font that fails to load does not stop the search, and its own reason is dropped: the
// message lists only the paths tried.
bool LoadCp437Font(Cp437Font* font, std::string* error) {
    std::string tried;
    for (const auto& path : Cp437FontPaths()) {
        std::string why;
        if (LoadPsfFont(path, font, &why)) return true;
        tried += tried.empty() ? path : ", " + path;
    }
    *error = "no code page 437 console font found (looked at " + tried +
             "; install Debian's console-data package or set KESTRAL_FONT to a PSF font)";
    return false;
}
