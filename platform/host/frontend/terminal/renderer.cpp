#include "platform/host/frontend/terminal/renderer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "platform/host/common/cp437.h"

namespace {

constexpr int kRows = ScreenImage::Rows;
constexpr int kColumns = ScreenImage::Columns;

// The PC numbers its colours blue, green, red from bit 0; ANSI red, green,
// blue.
int AnsiColour(int pc) {
    return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8);
}

void AppendNumber(std::string* out, int n) {
    char digits[12];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out->append(digits, end);
}

// CSI n final, with n left out where it is the default 1.
std::string Csi(int n, char final) {
    std::string s = "\x1b[";
    if (n != 1) AppendNumber(&s, n);
    s += final;
    return s;
}

std::string Cup(int row, int column) {
    std::string s = "\x1b[";
    if (row != 0 || column != 0) AppendNumber(&s, row + 1);
    if (column != 0) {
        s += ';';
        AppendNumber(&s, column + 1);
    }
    s += 'H';
    return s;
}

}  // namespace

std::string ScreenRenderer::EnterSequence() {
    Invalidate();
    cursorVisible_ = 0;
    // Any-motion reports (1003) let the front end follow the mouse with no
    // button held; SGR coordinates (1006) do not overflow past column 223.
    return "\x1b[?1049h\x1b[?7l\x1b[?25l"
           "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
}

std::string ScreenRenderer::LeaveSequence() const {
    // The pen and the cursor style are set by the renders; 0 q is the user's
    // own cursor style.
    return "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l"
           "\x1b[0m\x1b[0 q"
           "\x1b[?25h\x1b[?7h\x1b[?1049l";
}

void ScreenRenderer::Invalidate() {
    valid_ = false;
    row_ = column_ = -1;
    pen_ = Pen{};
    cursorVisible_ = cursorStyle_ = -1;
}

void ScreenRenderer::Render(const ScreenImage& now, std::string* out) {
    for (int row = 0; row < kRows; ++row) {
        const ScreenCell* cells = now.Cells[row];
        const ScreenCell* shown = shown_.Cells[row];
        int first = 0;
        int last = kColumns - 1;
        if (valid_) {
            while (first < kColumns && cells[first] == shown[first]) ++first;
            if (first == kColumns) continue;
            while (cells[last] == shown[last]) --last;
        }
        DrawRow(now, row, first, last, out);
    }
    shown_ = now;
    valid_ = true;
    UpdateCursor(now, out);
}

ScreenRenderer::Pen ScreenRenderer::PenFor(uint8_t attr) const {
    Pen pen;
    pen.Foreground = AnsiColour(attr & 0x0F);
    if (options_.BlinkAsBrightBackground) {
        pen.Background = AnsiColour(attr >> 4);
    } else {
        pen.Background = AnsiColour((attr >> 4) & 0x07);
        pen.Blink = (attr & 0x80) != 0;
    }
    return pen;
}

void ScreenRenderer::DrawRow(const ScreenImage& now, int row, int first, int last,
                             std::string* out) {
    for (int column = first; column <= last; ++column) {
        const ScreenCell& cell = now.Cells[row][column];
        if (valid_ && cell == shown_.Cells[row][column]) continue;
        MoveTo(now, row, column, out);
        SetPen(cell.Attr, out);
        *out += Cp437Glyph(cell.Char);
        // Without autowrap the cursor stays on the last column, but not every
        // terminal agrees where: it is moved by an absolute column from there.
        column_ = column + 1 < kColumns ? column + 1 : -1;
    }
}

void ScreenRenderer::MoveTo(const ScreenImage& now, int row, int column, std::string* out) {
    if (row_ == row && column_ == column) return;
    std::string best = Cup(row, column);
    auto consider = [&best](std::string candidate) {
        if (candidate.size() < best.size()) best = std::move(candidate);
    };
    bool rewrite = false;
    if (row_ == row) {
        consider(Csi(column + 1, 'G'));
        if (column == 0) consider("\r");
        if (column_ >= 0 && column < column_) consider(Csi(column_ - column, 'D'));
        if (column_ >= 0 && column > column_) {
            consider(Csi(column - column_, 'C'));
            // Writing the cells in between again may be shorter than any move,
            // if the pen needs no change for them.
            size_t length = 0;
            for (int c = column_; c < column && length < best.size(); ++c) {
                const ScreenCell& cell = now.Cells[row][c];
                if (PenFor(cell.Attr) != pen_) {
                    length = best.size();
                    break;
                }
                length += Cp437Glyph(cell.Char).size();
            }
            rewrite = length < best.size();
        }
    } else if (row_ >= 0) {
        if (row == row_ + 1 && column == 0) consider("\r\n");
        if (column_ == column) consider(Csi(std::abs(row - row_), row > row_ ? 'B' : 'A'));
    }
    if (rewrite) {
        for (int c = column_; c < column; ++c) *out += Cp437Glyph(now.Cells[row][c].Char);
    } else {
        *out += best;
    }
    row_ = row;
    column_ = column;
}

void ScreenRenderer::SetPen(uint8_t attr, std::string* out) {
    Pen want = PenFor(attr);
    if (want == pen_) return;
    // From an unknown pen, SGR 0 also clears what we never use (bold,
    // underline, reverse).
    bool known = pen_.Foreground >= 0;
    std::string parameters = known ? "" : "0";
    auto add = [&parameters](int code) {
        if (!parameters.empty()) parameters += ';';
        AppendNumber(&parameters, code);
    };
    if (!known || want.Foreground != pen_.Foreground)
        add(want.Foreground < 8 ? 30 + want.Foreground : 90 + want.Foreground - 8);
    if (!known || want.Background != pen_.Background)
        add(want.Background < 8 ? 40 + want.Background : 100 + want.Background - 8);
    if (known ? want.Blink != pen_.Blink : want.Blink) add(want.Blink ? 5 : 25);
    *out += "\x1b[";
    *out += parameters;
    *out += 'm';
    pen_ = want;
}

void ScreenRenderer::UpdateCursor(const ScreenImage& now, std::string* out) {
    // Programs also hide the cursor by parking it below the last row.
    bool visible = now.CursorVisible() && now.CursorRow < kRows && now.CursorColumn < kColumns;
    if (visible) {
        MoveTo(now, now.CursorRow, now.CursorColumn, out);
        // Steady block (2) or underline (4): terminals restart a blinking
        // cursor's phase on every move, so it would stutter while the
        // program redraws.
        int style = now.CursorStart == 0 || 2 * now.CursorStart <= now.CursorEnd ? 2 : 4;
        if (style != cursorStyle_) {
            *out += "\x1b[";
            AppendNumber(out, style);
            *out += " q";
            cursorStyle_ = style;
        }
    }
    if (static_cast<int>(visible) != cursorVisible_) {
        *out += visible ? "\x1b[?25h" : "\x1b[?25l";
        cursorVisible_ = visible;
    }
}
