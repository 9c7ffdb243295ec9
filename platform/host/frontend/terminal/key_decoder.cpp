#include "platform/host/frontend/terminal/key_decoder.h"

#include <algorithm>

#include "platform/host/common/cp437.h"
#include "platform/host/common/utf8.h"
#include "platform/host/frontend/terminal/key_words.h"
#include "platform/host/vpc/bios_keys.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint16_t kEscWord = 0x011B;
constexpr uint16_t kCtrlCWord = 0x2E03;
constexpr uint16_t kCtrlF4Word = 0x6100;
// No terminal sends a longer key or mouse sequence; past this the rest of
// the sequence is skipped without being buffered.
constexpr size_t kMaxCsi = 64;

struct CsiParams {
    static constexpr int Max = 8;
    char Marker = 0;  // '<', '=', '>' or '?' before the first parameter
    bool Intermediate = false;
    int Count = 0;
    int Value[Max] = {};  // -1 where the parameter was left out
    int Sub[Max] = {};    // the second ':' sub-parameter, or -1

    int At(int i, int fallback) const { return i < Count && Value[i] >= 0 ? Value[i] : fallback; }
};

CsiParams ParseParams(const std::string& body) {
    CsiParams params;
    size_t i = 0;
    if (!body.empty() && body[0] >= '<' && body[0] <= '?') params.Marker = body[i++];
    if (i == body.size()) return params;
    int field = 0;
    bool overflow = false;  // parameters past Max are read over, not kept
    params.Count = 1;
    params.Value[0] = params.Sub[0] = -1;
    for (; i < body.size(); ++i) {
        char c = body[i];
        int index = params.Count - 1;
        if (c == ';') {
            overflow = overflow || params.Count == CsiParams::Max;
            if (overflow) continue;
            ++params.Count;
            params.Value[index + 1] = params.Sub[index + 1] = -1;
            field = 0;
        } else if (c == ':') {
            ++field;
        } else if (c >= '0' && c <= '9' && !overflow) {
            int* slot = field == 0   ? &params.Value[index]
                        : field == 1 ? &params.Sub[index]
                                     : nullptr;
            if (slot != nullptr) *slot = std::min(std::max(*slot, 0) * 10 + (c - '0'), 0xFFFFF);
        } else if (c < 0x30) {
            params.Intermediate = true;
        }
    }
    return params;
}

unsigned ModifiersFrom(int parameter) {
    if (parameter < 2) return 0;
    // Super, Hyper, Meta and the lock keys have no PC counterpart.
    return static_cast<unsigned>(parameter - 1) & (ShiftModifier | AltModifier | CtrlModifier);
}

NamedKey FunctionKey(int n) {
    return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + n - 1);
}

// The keys of "CSI n ~" and their Shift where a terminal gives the shifted key
// a number of its own (rxvt and the Linux console send Shift-F3 as 25, and
// Shift-F1 and Shift-F2 as 23 and 24, which xterm's F11 and F12 take here).
bool TildeKey(int n, NamedKey* key, bool* shifted) {
    static constexpr struct {
        int Number;
        NamedKey Key;
        bool Shift;
    } kKeys[] = {
        {1, NamedKey::Home, false}, {2, NamedKey::Insert, false}, {3, NamedKey::Delete, false},
        {4, NamedKey::End, false},  {5, NamedKey::PageUp, false}, {6, NamedKey::PageDown, false},
        {7, NamedKey::Home, false}, {8, NamedKey::End, false},    {11, NamedKey::F1, false},
        {12, NamedKey::F2, false},  {13, NamedKey::F3, false},    {14, NamedKey::F4, false},
        {15, NamedKey::F5, false},  {17, NamedKey::F6, false},    {18, NamedKey::F7, false},
        {19, NamedKey::F8, false},  {20, NamedKey::F9, false},    {21, NamedKey::F10, false},
        {23, NamedKey::F11, false}, {24, NamedKey::F12, false},   {25, NamedKey::F3, true},
        {26, NamedKey::F4, true},   {28, NamedKey::F5, true},     {29, NamedKey::F6, true},
        {31, NamedKey::F7, true},   {32, NamedKey::F8, true},     {33, NamedKey::F9, true},
        {34, NamedKey::F10, true},
    };
    for (const auto& entry : kKeys) {
        if (entry.Number == n) {
            *key = entry.Key;
            *shifted = entry.Shift;
            return true;
        }
    }
    return false;
}

// The final letters shared by CSI and SS3 forms.
bool LetterKey(uint8_t final, NamedKey* key) {
    switch (final) {
        case 'A':
            *key = NamedKey::Up;
            return true;
        case 'B':
            *key = NamedKey::Down;
            return true;
        case 'C':
            *key = NamedKey::Right;
            return true;
        case 'D':
            *key = NamedKey::Left;
            return true;
        case 'H':
            *key = NamedKey::Home;
            return true;
        case 'F':
            *key = NamedKey::End;
            return true;
        case 'E':
            *key = NamedKey::Centre;
            return true;
        case 'P':
            *key = NamedKey::F1;
            return true;
        case 'Q':
            *key = NamedKey::F2;
            return true;
        case 'R':
            *key = NamedKey::F3;
            return true;
        case 'S':
            *key = NamedKey::F4;
            return true;
        default:
            return false;
    }
}

// The keypad in application mode, SS3 j to y, with Num Lock on.
uint16_t KeypadWord(uint8_t final) {
    static constexpr uint16_t kKeypad[] = {
        0x372A, 0x4E2B, 0x332C, 0x4A2D, 0x532E, 0xE02F,                  // * + , - . /
        0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737,  // 0-7
        0x4838, 0x4939,                                                  // 8 9
    };
    if (final == 'M') return 0xE00D;
    if (final == 'X') return BiosWordForChar('=');
    if (final >= 'j' && final <= 'y') return kKeypad[final - 'j'];
    return 0;
}

bool AllDigits(const uint8_t* p, size_t n) {
    return n > 0 && std::all_of(p, p + n, [](uint8_t c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void TerminalKeyDecoder::Feed(const uint8_t* bytes, size_t n, uint32_t nowMs) {
    Tick(nowMs);
    pending_.append(reinterpret_cast<const char*>(bytes), n);
    lastInputMs_ = nowMs;
    Decode(false);
}

void TerminalKeyDecoder::Tick(uint32_t nowMs) {
    if (Pending() && nowMs - lastInputMs_ >= EscapeTimeoutMs) Decode(true);
}

bool TerminalKeyDecoder::Next(TerminalInput* out) {
    if (events_.empty()) return false;
    *out = events_.front();
    events_.pop_front();
    return true;
}

int TerminalKeyDecoder::PendingTimeoutMs(uint32_t nowMs) const {
    if (!Pending()) return -1;
    uint32_t elapsed = nowMs - lastInputMs_;
    return elapsed >= EscapeTimeoutMs ? 0 : static_cast<int>(EscapeTimeoutMs - elapsed);
}

void TerminalKeyDecoder::Decode(bool flush) {
    const auto* data = reinterpret_cast<const uint8_t*>(pending_.data());
    size_t size = pending_.size();
    size_t pos = 0;
    while (pos < size) {
        if (skippingCsi_) {
            uint8_t b = data[pos];
            if (b >= 0x20 && b <= 0x7E) ++pos;
            if (b < 0x20 || b >= 0x40) skippingCsi_ = false;
            continue;
        }
        Step step = DecodeOne(data + pos, size - pos, flush);
        if (!step.Complete) break;
        pos += step.Used;
    }
    pending_.erase(0, pos);
    if (flush) skippingCsi_ = false;
}

TerminalKeyDecoder::Step TerminalKeyDecoder::DecodeOne(const uint8_t* p, size_t n, bool flush) {
    if (p[0] == kEsc) return DecodeEscape(p, n, flush);
    if (p[0] >= 0x80) return DecodeUtf8(p, n, flush);
    EmitWord(BiosWordForCharKey(p[0], 0));
    return {true, 1};
}

TerminalKeyDecoder::Step TerminalKeyDecoder::DecodeEscape(const uint8_t* p, size_t n, bool flush) {
    if (n == 1) {
        if (!flush) return {false, 0};
        EmitWord(kEscWord);
        return {true, 1};
    }
    uint8_t c = p[1];
    if (c == '[' || c == 'O') {
        Step step = c == '[' ? DecodeCsi(p + 2, n - 2, flush, false)
                             : DecodeSs3(p + 2, n - 2, flush, false);
        return step.Complete ? Step{true, step.Used + 2} : step;
    }
    if (c == kEsc) {
        // ESC ESC [ A is Alt-Up in terminals that send Alt as a prefix even
        // before sequences; otherwise the first ESC was an Esc of its own.
        if (n == 2 && !flush) return {false, 0};
        if (n > 2 && (p[2] == '[' || p[2] == 'O')) {
            Step step = p[2] == '[' ? DecodeCsi(p + 3, n - 3, false, true)
                                    : DecodeSs3(p + 3, n - 3, false, true);
            if (step.Complete) return {true, step.Used + 3};
            if (!flush) return step;
        }
        EmitWord(kEscWord);
        return {true, 1};
    }
    if (c >= 0x80) {
        // The BIOS has no Alt code for national characters: the character.
        Step step = DecodeUtf8(p + 1, n - 1, flush);
        return step.Complete ? Step{true, step.Used + 1} : step;
    }
    if (c >= 0x20 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D) {
        EmitWord(BiosWordForCharKey(c, AltModifier));
        return {true, 2};
    }
    // Esc pressed just before a Ctrl key.
    EmitWord(kEscWord);
    return {true, 1};
}

TerminalKeyDecoder::Step TerminalKeyDecoder::DecodeCsi(const uint8_t* p, size_t n, bool flush,
                                                       bool alt) {
    if (n == 0) {
        if (!flush) return {false, 0};
        EmitWord(BiosWordForCharKey('[', AltModifier));
        return {true, 0};
    }
    if (p[0] == '[' || p[0] == 'M') {
        // The Linux console's F1-F5 (CSI [ A-E) and the X10 mouse report
        // (CSI M and three raw bytes) run past the byte that would end a CSI.
        size_t length = p[0] == '[' ? 2 : 4;
        if (n < length) return flush ? Step{true, n} : Step{false, 0};
        if (p[0] == 'M') {
            int code = p[1] - 32;
            bool release = (code & 3) == 3 && (code & 32) == 0;
            if (code >= 0) MouseReport(code, p[2] - 32, p[3] - 32, release);
        } else if (p[1] >= 'A' && p[1] <= 'E') {
            EmitWord(BiosWordForNamedKey(FunctionKey(p[1] - 'A' + 1), alt ? AltModifier : 0));
        }
        return {true, length};
    }
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = p[i];
        // rxvt ends its Shift forms of "CSI n ~" with '$' instead.
        if ((b >= 0x40 && b <= 0x7E) || (b == '$' && AllDigits(p, i))) {
            DispatchCsi(std::string(p, p + i), b, alt);
            return {true, i + 1};
        }
        if (b < 0x20 || b > 0x7E) {
            // A key typed after a sequence cut short: drop what came of it.
            if (i == 0) EmitWord(BiosWordForCharKey('[', AltModifier));
            return {true, i};
        }
        if (i == kMaxCsi) {
            skippingCsi_ = true;
            return {true, i};
        }
    }
    return flush ? Step{true, n} : Step{false, 0};
}

TerminalKeyDecoder::Step TerminalKeyDecoder::DecodeSs3(const uint8_t* p, size_t n, bool flush,
                                                       bool alt) {
    // Konsole puts the modifier parameter between SS3 and the final: SS3 5 P.
    size_t i = 0;
    int parameter = 0;
    while (i < n && i < 3 && p[i] >= '0' && p[i] <= '9')
        parameter = parameter * 10 + (p[i++] - '0');
    if (i == n) {
        if (!flush) return {false, 0};
        if (n == 0) EmitWord(BiosWordForCharKey('O', AltModifier));
        return {true, n};
    }
    uint8_t final = p[i];
    if (final < 0x40 || final > 0x7E) {
        if (i == 0) EmitWord(BiosWordForCharKey('O', AltModifier));
        return {true, i};
    }
    unsigned modifiers = ModifiersFrom(parameter) | (alt ? AltModifier : 0);
    NamedKey key = NamedKey::Up;
    if (LetterKey(final, &key)) {
        EmitWord(BiosWordForNamedKey(key, modifiers));
    } else if (final >= 'a' && final <= 'd') {
        // rxvt's Ctrl with the cursor keys.
        LetterKey(static_cast<uint8_t>(final - 'a' + 'A'), &key);
        EmitWord(BiosWordForNamedKey(key, modifiers | CtrlModifier));
    } else {
        EmitWord(KeypadWord(final));
    }
    return {true, i + 1};
}

TerminalKeyDecoder::Step TerminalKeyDecoder::DecodeUtf8(const uint8_t* p, size_t n, bool flush) {
    Utf8Sequence s = ReadUtf8(p, n);
    if (s.Result == Utf8Sequence::Incomplete) return flush ? Step{true, n} : Step{false, 0};
    if (s.Result == Utf8Sequence::Valid) EmitWord(BiosWordForCharKey(s.CodePoint, 0));
    return {true, s.Length};
}

void TerminalKeyDecoder::DispatchCsi(const std::string& body, uint8_t final, bool alt) {
    CsiParams params = ParseParams(body);
    if (params.Marker == '<') {
        if ((final == 'M' || final == 'm') && params.Count >= 3)
            MouseReport(params.At(0, 0), params.At(1, 1), params.At(2, 1), final == 'm');
        return;
    }
    if (params.Marker != 0 || params.Intermediate) return;
    unsigned extra = alt ? AltModifier : 0;
    unsigned modifiers = ModifiersFrom(params.At(1, 1)) | extra;
    NamedKey key = NamedKey::Up;
    bool shifted = false;
    switch (final) {
        case '~': {
            int number = params.At(0, 0);
            if (number == 27) {
                // xterm's modifyOtherKeys: CSI 27 ; modifiers ; character ~
                if (params.Count >= 3) EmitWord(BiosWordForCharKey(params.At(2, 0), modifiers));
            } else if (TildeKey(number, &key, &shifted)) {
                EmitWord(BiosWordForNamedKey(key, modifiers | (shifted ? ShiftModifier : 0)));
            }
            return;
        }
        case '$':
        case '^':
        case '@': {
            // rxvt: Shift, Ctrl and Ctrl-Shift in place of "CSI n ~".
            unsigned held = final == '$'   ? ShiftModifier
                            : final == '^' ? CtrlModifier
                                           : CtrlModifier | ShiftModifier;
            if (params.Count == 1 && TildeKey(params.At(0, 0), &key, &shifted))
                EmitWord(BiosWordForNamedKey(key, held | extra | (shifted ? ShiftModifier : 0)));
            return;
        }
        case 'u':
            // kitty's keyboard protocol: CSI code ; modifiers : event u. Event 3
            // is a release, which the BIOS never queues.
            if (params.Count >= 1 && (params.Count < 2 || params.Sub[1] != 3))
                EmitWord(BiosWordForCharKey(params.At(0, 0), modifiers));
            return;
        case 'R':
            if (reportsExpected_ > 0 && params.Count == 2) {
                --reportsExpected_;
                TerminalInput report;
                report.Kind = InputKind::CursorReport;
                report.Row = params.At(0, 1);
                report.Column = params.At(1, 1);
                events_.push_back(report);
                return;
            }
            if (params.At(0, 1) != 1) return;
            break;
        case 'Z':
            EmitWord(BiosWordForCharKey('\t', modifiers | ShiftModifier));
            return;
        case 'a':
        case 'b':
        case 'c':
        case 'd':
            // rxvt's Shift with the cursor keys.
            LetterKey(static_cast<uint8_t>(final - 'a' + 'A'), &key);
            EmitWord(BiosWordForNamedKey(key, modifiers | ShiftModifier));
            return;
        default:
            break;
    }
    // Everything else not a key (focus reports CSI I and CSI O, replies
    // nobody asked for) is dropped.
    if (LetterKey(final, &key)) EmitWord(BiosWordForNamedKey(key, modifiers));
}

void TerminalKeyDecoder::MouseReport(int code, int column, int row, bool release) {
    // The wheel (64-67) and the extra buttons (128 and up) have no PC
    // counterpart.
    if (code & (64 | 128)) return;
    static constexpr uint8_t kButtonBit[4] = {1, 4, 2, 0};  // left, middle, right, none
    uint8_t bit = kButtonBit[code & 3];
    if (code & 32) {
        // A drag names its button; a motion with none held also mends a
        // release the terminal never sent because it happened outside it.
        buttons_ = bit != 0 ? static_cast<uint8_t>(buttons_ | bit) : 0;
    } else if (bit == 0) {
        buttons_ = 0;  // X10's release names no button
    } else if (release) {
        buttons_ = static_cast<uint8_t>(buttons_ & ~bit);
    } else {
        buttons_ = static_cast<uint8_t>(buttons_ | bit);
    }
    TerminalInput event;
    event.Kind = InputKind::Mouse;
    event.Buttons = buttons_;
    event.Column = std::max(column, 1);
    event.Row = std::max(row, 1);
    events_.push_back(event);
}

void TerminalKeyDecoder::EmitWord(uint16_t word) {
    if (word == 0) return;
    TerminalInput event;
    if (word == kCtrlCWord)
        event.Kind = InputKind::CtrlBreak;
    else if (word == kCtrlF4Word)
        event.Kind = InputKind::NextDiskette;
    else
        event.BiosWord = word;
    events_.push_back(event);
}
