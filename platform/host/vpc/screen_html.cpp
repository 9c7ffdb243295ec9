/*
 * Builds the page as one string: a fixed style block, a pair of colour classes for each palette
 * entry, then a preformatted block holding the rows. Within a row, neighbouring cells of equal
 * attribute share one span, whose class names are made from the attribute and match those
 * ColourRules defines. Each glyph passes through AppendEscaped on its way into the page.
 */
#include "platform/host/vpc/screen_html.h"

#include <string_view>

#include "platform/host/common/cp437.h"
#include "platform/host/vpc/screen_palette.h"

namespace {

// Expects one glyph at a time, since it compares the whole view; a longer string containing one of
// these characters would go through unescaped.
void AppendEscaped(std::string_view glyph, std::string* out) {
    if (glyph == "<")
        *out += "&lt;";
    else if (glyph == ">")
        *out += "&gt;";
    else if (glyph == "&")
        *out += "&amp;";
    else
        *out += glyph;
}

// One class per colour keeps a page of runs short; the stylesheet names
// them after the attribute's nibbles.
std::string ColourRules() {
    std::string css;
    char rule[96];
    for (int i = 0; i < 16; ++i) {
        const PcColour& c = PcPalette[i];
        std::snprintf(rule, sizeof rule,
                      ".f%x{color:#%02x%02x%02x}.b%x{background:#%02x%02x%02x}\n", i, c.Red,
                      c.Green, c.Blue, i, c.Red, c.Green, c.Blue);
        css += rule;
    }
    return css;
}

}  // namespace

std::string ScreenHtml(const ScreenImage& screen) {
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>PC screen</title>\n"
        "<style>\n"
        "pre.pc{display:inline-block;margin:0;padding:0;background:#000;"
        "font-family:\"Px437 IBM VGA8\",\"DejaVu Sans Mono\",\"Courier New\",monospace;"
        "font-size:16px;line-height:1}\n"
        "pre.pc span{white-space:pre}\n"
        "@keyframes pcblink{50%{color:transparent}}\n"
        ".k{animation:pcblink 0.53s step-end infinite}\n"
        ".cur{text-decoration:underline;text-decoration-thickness:3px}\n";
    html += ColourRules();
    html += "</style></head><body>\n<pre class=\"pc\">";
    const bool cursorShown = screen.CursorVisible();
    for (int r = 0; r < ScreenImage::Rows; ++r) {
        int c = 0;
        while (c < ScreenImage::Columns) {
            const ScreenCell& first = screen.Cells[r][c];
            bool cursorHere = cursorShown && r == screen.CursorRow && c == screen.CursorColumn;
            // A run of cells of one attribute; the cursor's cell stands alone
            // so that it can carry its mark.
            int end = c + 1;
            // With one attribute across the row and the cursor at column 10, the spans cover
            // columns 0 to 9, 10 alone, and 11 to 79.
            if (!cursorHere) {
                while (end < ScreenImage::Columns && screen.Cells[r][end].Attr == first.Attr &&
                       !(cursorShown && r == screen.CursorRow && end == screen.CursorColumn))
                    ++end;
            }
            // Attribute 9Eh gives the classes fe, b1 and k: the low nibble picks the text colour,
            // bits 4 to 6 the background, and bit 7 the blink.
            char open[64];
            std::snprintf(open, sizeof open, "<span class=\"f%x b%x%s%s\">", first.Attr & 0x0F,
                          (first.Attr >> 4) & 0x07, (first.Attr & 0x80) ? " k" : "",
                          cursorHere ? " cur" : "");
            html += open;
            for (int i = c; i < end; ++i) AppendEscaped(Cp437Glyph(screen.Cells[r][i].Char), &html);
            html += "</span>";
            c = end;
        }
        html += '\n';
    }
    html += "</pre>\n</body></html>\n";
    return html;
}
