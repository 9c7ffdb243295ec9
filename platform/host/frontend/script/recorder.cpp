#include "platform/host/frontend/script/recorder.h"

#include <cstdio>
#include <map>

#include "platform/host/common/cp437.h"
#include "platform/host/vpc/bios_keys.h"

namespace {

const std::map<uint16_t, std::string>& NamesByWord() {
    static const std::map<uint16_t, std::string> names = [] {
        std::map<uint16_t, std::string> m;
        auto add = [&](const std::string& name) {
            uint16_t word;
            if (BiosWordForName(name, &word)) m.emplace(word, name);
        };
        for (const char* n :
             {"Enter",     "Esc",      "Tab",       "Shift-Tab", "Backspace", "Space",
              "Up",        "Down",     "Left",      "Right",     "Home",      "End",
              "PgUp",      "PgDn",     "Ins",       "Del",       "Ctrl-Left", "Ctrl-Right",
              "Ctrl-Home", "Ctrl-End", "Ctrl-PgUp", "Ctrl-PgDn"})
            add(n);
        for (const char* prefix : {"F", "Shift-F", "Ctrl-F", "Alt-F"})
            for (int n = 1; n <= 12; ++n) add(prefix + std::to_string(n));
        for (char c = 0x21; c <= 0x7E; ++c) add(std::string(1, c));
        return m;
    }();
    return names;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The longest text of a row between frame and shade characters: a question
// in its box, not the box and the choice list beside it.
std::string RowText(const ScreenImage& screen, int row) {
    std::string best, piece;
    auto endPiece = [&] {
        piece = Trim(piece);
        if (piece.size() > best.size()) best = piece;
        piece.clear();
    };
    for (const auto& cell : screen.Cells[row]) {
        if (cell.Char >= 0xB0 && cell.Char <= 0xDF)
            endPiece();
        else
            piece += Cp437Glyph(cell.Char);
    }
    endPiece();
    return best;
}

// A keystroke `type` writes: a character with the scan code a typed one
// gets, or a CP437 character beyond ASCII, which only `type` can write.
bool Typeable(uint16_t word) {
    auto c = static_cast<uint8_t>(word & 0xFF);
    if (c >= 0x80) return word >> 8 == 0;
    return c >= 0x20 && c <= 0x7E && BiosWordForChar(c) == word;
}

const char* ButtonNames(uint8_t buttons) {
    static const char* names[8] = {"",       "left",        "right",        "left+right",
                                   "middle", "left+middle", "right+middle", "left+right+middle"};
    return names[buttons & 7];
}

}  // namespace

std::string ScriptKeyName(uint16_t biosWord) {
    auto it = NamesByWord().find(biosWord);
    return it == NamesByWord().end() ? "" : it->second;
}

std::string PromptLine(const ScreenImage& screen) {
    std::string line =
        screen.CursorRow < ScreenImage::Rows ? RowText(screen, screen.CursorRow) : std::string();
    return line.empty() ? RowText(screen, ScreenImage::Rows - 1) : line;
}

void SessionRecorder::Waiting(const ScreenImage& screen) {
    // A press in progress is still being gathered: the program looks at the
    // mouse while a button is down.
    if (pending_.Pressing) return;
    FlushAll(&lines_, &pending_);
    prompt_ = PromptLine(screen);
    waited_ = true;
}

void SessionRecorder::BeginInput() {
    if (!waited_) return;
    FlushAll(&lines_, &pending_);
    if (!prompt_.empty()) lines_.push_back("expect " + prompt_);
    waited_ = false;
}

void SessionRecorder::Key(uint16_t biosWord) {
    BeginInput();
    FlushMove(&lines_, &pending_);
    pending_.Keys.push_back(biosWord);
}

void SessionRecorder::Break() {
    BeginInput();
    FlushAll(&lines_, &pending_);
    lines_.push_back("key Ctrl-Break");
}

void SessionRecorder::Buttons(uint8_t held) {
    held &= 7;
    if (held != 0) {
        if (!pending_.Pressing) {
            BeginInput();
            FlushAll(&lines_, &pending_);
            pending_.Pressing = true;
        }
        pending_.Click |= held;
        return;
    }
    if (pending_.Pressing) FlushAll(&lines_, &pending_);
}

void SessionRecorder::Move(int columns, int rows) {
    if (columns == 0 && rows == 0) return;
    BeginInput();
    FlushKeys(&lines_, &pending_);
    pending_.Dx += columns;
    pending_.Dy += rows;
    pending_.Moved = true;
}

void SessionRecorder::Insert(int drive, int diskette) {
    BeginInput();
    FlushAll(&lines_, &pending_);
    lines_.push_back("insert " + std::string(1, static_cast<char>('A' + drive - 1)) + " " +
                     std::to_string(diskette));
}

void SessionRecorder::FlushKeys(std::vector<std::string>* lines, Pending* p) const {
    // Keys that were in the buffer together go in one line: a run of
    // characters as `type`, other keys by their names. Blanks at the ends
    // of a run are Space keys, which no editor trims away. A key the
    // language cannot name is kept as a comment and splits the line.
    const std::vector<uint16_t>& keys = p->Keys;
    const size_t n = keys.size();
    std::vector<bool> typed(n, false);
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j < n && Typeable(keys[j])) ++j;
        size_t a = i, b = j;
        while (a < b && keys[a] == BiosWordForChar(' ')) ++a;
        while (b > a && keys[b - 1] == BiosWordForChar(' ')) --b;
        bool highChar = false;
        for (size_t k = a; k < b; ++k) highChar = highChar || (keys[k] & 0xFF) >= 0x80;
        if (b - a >= 2 || highChar)
            for (size_t k = a; k < b; ++k) typed[k] = true;
        i = j == i ? j + 1 : j;
    }
    std::string named;
    auto endNamed = [&] {
        if (!named.empty()) lines->push_back("key" + named);
        named.clear();
    };
    for (size_t i = 0; i < n;) {
        if (typed[i]) {
            endNamed();
            std::string text;
            for (; i < n && typed[i]; ++i) text += Cp437Glyph(static_cast<uint8_t>(keys[i] & 0xFF));
            lines->push_back("type " + text);
            continue;
        }
        std::string name = ScriptKeyName(keys[i]);
        if (name == "#") {
            // In a list of key names " #" starts a comment.
            endNamed();
            lines->push_back("type #");
        } else if (name.empty()) {
            endNamed();
            char comment[64];
            std::snprintf(comment, sizeof comment, "# key %04X: no name for it in a script",
                          keys[i]);
            lines->push_back(comment);
        } else {
            named += " " + name;
        }
        ++i;
    }
    endNamed();
    p->Keys.clear();
}

void SessionRecorder::FlushMove(std::vector<std::string>* lines, Pending* p) const {
    if (!p->Moved) return;
    if (p->Dx != 0 || p->Dy != 0)
        lines->push_back("move " + std::to_string(p->Dx) + " " + std::to_string(p->Dy));
    p->Dx = p->Dy = 0;
    p->Moved = false;
}

void SessionRecorder::FlushAll(std::vector<std::string>* lines, Pending* p) const {
    FlushKeys(lines, p);
    FlushMove(lines, p);
    if (p->Pressing) {
        lines->push_back(std::string("click ") + ButtonNames(p->Click));
        p->Click = 0;
        p->Pressing = false;
    }
}

std::string SessionRecorder::Script() const {
    std::string text;
    for (const auto& h : header_) text += "# " + h + "\n";
    std::vector<std::string> lines = lines_;
    Pending rest = pending_;
    FlushAll(&lines, &rest);
    for (const auto& line : lines) text += line + "\n";
    return text;
}
