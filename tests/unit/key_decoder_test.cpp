/*
 * Checks the decoder that turns the bytes a terminal sends into BIOS key words, mouse states,
 * cursor reports and two special events. Most tests are tables of input bytes and expected events,
 * run through CheckRows, which feeds each input whole, byte by byte and cut in two, then ticks
 * past the Esc timeout and drains the queue. Others drive one decoder by hand with made-up clock
 * times, for what depends on timing or on an awaited cursor report. A libvterm keyboard supplies
 * sequences from an independent source, and two random tests check that the decoder always
 * recovers.
 */
#include "platform/host/frontend/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <vterm.h>
#include "tests/support/visible_bytes.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

// GoogleTest finds this through the argument's namespace, so it has to stay outside the anonymous
// namespace below; otherwise failures would show raw bytes. A new kind needs a case here, since
// text is filled only by the switch.
void PrintTo(const TerminalInput& input, std::ostream* os) {
    char text[64];
    switch (input.Kind) {
        case InputKind::Key:
            std::snprintf(text, sizeof text, "Key %04X", input.BiosWord);
            break;
        case InputKind::Mouse:
            std::snprintf(text, sizeof text, "Mouse buttons %d at %d,%d", input.Buttons,
                          input.Column, input.Row);
            break;
        case InputKind::CtrlBreak:
            std::snprintf(text, sizeof text, "CtrlBreak");
            break;
        case InputKind::NextDiskette:
            std::snprintf(text, sizeof text, "NextDiskette");
            break;
        case InputKind::CursorReport:
            std::snprintf(text, sizeof text, "CursorReport row %d column %d", input.Row,
                          input.Column);
            break;
    }
    *os << text;
}

namespace {

// The timing tests also spell the value out as 49 and 50 ms, so changing the timeout means
// changing their numbers too.
constexpr uint32_t kTimeout = TerminalKeyDecoder::EscapeTimeoutMs;

// The word has the scan code in its high byte and the character in its low byte: 0x1E61 is key
// 0x1E with 'a', 0x61.
TerminalInput Key(uint16_t word) {
    return {InputKind::Key, word, 0, 0, 0};
}
// Buttons is the set held down after the event: 1 for left, 2 for right, 4 for middle. Column and
// row count from 1.
TerminalInput Mouse(uint8_t buttons, int column, int row) {
    return {InputKind::Mouse, 0, buttons, column, row};
}
const TerminalInput kBreak{InputKind::CtrlBreak, 0, 0, 0, 0};
const TerminalInput kDiskette{InputKind::NextDiskette, 0, 0, 0, 0};

using Events = std::vector<TerminalInput>;

// Passes the length along, so a NUL inside the string reaches the decoder as a byte.
void Feed(TerminalKeyDecoder& decoder, const std::string& bytes, uint32_t nowMs) {
    decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nowMs);
}

// Takes events until Next reports none, which leaves the queue empty for the next check on the
// same decoder.
Events Drain(TerminalKeyDecoder& decoder) {
    Events events;
    TerminalInput input;
    while (decoder.Next(&input)) events.push_back(input);
    return events;
}

// Feeds the bytes in pieces cut at `cuts`, all at one moment, then lets the
// Esc timer run out.
Events DecodeInPieces(const std::string& bytes, const std::vector<size_t>& cuts) {
    // A new decoder for every call, so nothing left over from one input can colour the next.
    TerminalKeyDecoder decoder;
    size_t from = 0;
    // The cuts are offsets into the whole input and must ascend. For "\x1b[A", a cut at 1 feeds
    // ESC and then "[A"; with no cuts the last Feed takes everything.
    for (size_t cut : cuts) {
        Feed(decoder, bytes.substr(from, cut - from), 1000);
        from = cut;
    }
    Feed(decoder, bytes.substr(from), 1000);
    // Settles what is still open: a lone ESC becomes the Esc key and a half-received sequence is
    // given up. Without it such rows would leave no trace in the queue.
    decoder.Tick(1000 + kTimeout);
    return Drain(decoder);
}

// Expected lists every event the input gives, in order; an empty list means the bytes must vanish.
struct Row {
    std::string Bytes;
    Events Expected;
};

// Every row decodes the same fed at once, a byte at a time, and cut in two
// at every point: a read may end anywhere in a sequence.
void CheckRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        EXPECT_EQ(DecodeInPieces(row.Bytes, {}), row.Expected) << "input " << Visible(row.Bytes);
        std::vector<size_t> everyByte;
        // Cuts at 1 up to size - 1, so no piece is empty. A one-byte input gets no cuts and is
        // simply decoded whole again.
        for (size_t i = 1; i < row.Bytes.size(); ++i) everyByte.push_back(i);
        EXPECT_EQ(DecodeInPieces(row.Bytes, everyByte), row.Expected)
            << "input " << Visible(row.Bytes) << " a byte at a time";
        for (size_t cut = 1; cut < row.Bytes.size(); ++cut)
            EXPECT_EQ(DecodeInPieces(row.Bytes, {cut}), row.Expected)
                << "input " << Visible(row.Bytes) << " cut after " << cut;
    }
}

// For tables where each input makes exactly one key; a stray extra event fails the row as surely
// as a wrong word.
std::vector<Row> KeyRows(const std::vector<std::pair<std::string, uint16_t>>& keys) {
    std::vector<Row> rows;
    for (const auto& [bytes, word] : keys) rows.push_back({bytes, {Key(word)}});
    return rows;
}

TEST(TerminalKeyDecoder, TypedCharactersAndControlKeys) {
    // Both 0x7F and 0x08 count as Backspace. The last row gives its length explicitly, because a
    // string built from "\0" alone would be empty.
    CheckRows(KeyRows({
        {"a", 0x1E61},       {"A", 0x1E41},    {"z", 0x2C7A},    {"1", 0x0231},    {"!", 0x0221},
        {"0", 0x0B30},       {" ", 0x3920},    {"~", 0x297E},    {"/", 0x352F},    {"\r", 0x1C0D},
        {"\n", 0x1C0A},      {"\t", 0x0F09},   {"\x7f", 0x0E08}, {"\x08", 0x0E08}, {"\x01", 0x1E01},
        {"\x1a", 0x2C1A},    {"\x1c", 0x2B1C}, {"\x1d", 0x1B1D}, {"\x1e", 0x071E}, {"\x1f", 0x0C1F},
        {{"\0", 1}, 0x0300},
    }));
}

TEST(TerminalKeyDecoder, EscPrefixIsAlt) {
    // Alt words have a zero low byte, so Alt-a and Alt-A are the same. "\x1b[" and "\x1bO" also
    // begin longer sequences and become Alt keys only when the timer runs out. Some literals are
    // split because a hex escape swallows every hex digit after it: "\x1ba" would be one
    // character.
    CheckRows(KeyRows({
        {"\x1b"
         "a",
         0x1E00},
        {"\x1b"
         "A",
         0x1E00},
        {"\x1b"
         "z",
         0x2C00},
        {"\x1b"
         "1",
         0x7800},
        {"\x1b"
         "0",
         0x8100},
        {"\x1b-", 0x8200},
        {"\x1b=", 0x8300},
        {"\x1b;", 0x2700},
        {"\x1b/", 0x3500},
        {"\x1b\r", 0x1C00},
        {"\x1b\t", 0xA500},
        {"\x1b\x7f", 0x0E00},
        {"\x1b ", 0x3920},
        {"\x1b[", 0x1A00},
        {"\x1bO", 0x1800},
        {"\x1b\x1b[A", 0x9800},
        {"\x1b\x1b[1;5D", 0x9B00},
    }));
    // Inputs where ESC is a key of its own. Before Ctrl-A it stays separate and both keys come
    // out. Of two ESCs before an 'x', the first is Esc and the second makes Alt-x, 0x2D00.
    CheckRows({
        {"\x1b", {Key(0x011B)}},
        {"\x1b\x1b", {Key(0x011B), Key(0x011B)}},
        {"\x1b\x1b\x1b", {Key(0x011B), Key(0x011B), Key(0x011B)}},
        {"\x1b\x01", {Key(0x011B), Key(0x1E01)}},
        {"\x1b\x1bx", {Key(0x011B), Key(0x2D00)}},
        {"\x1b\xc3\xa9", {Key(0x0082)}},
    });
}

TEST(TerminalKeyDecoder, CursorAndEditingKeysAreTheGreyOnes) {
    // Grey keys have 0xE0 as their low byte, except with Alt, where it is 0. The modifier
    // parameter is 1 plus Shift 1, Alt 2 and Ctrl 4: in "1;7D" 7 - 1 = 6 is Ctrl with Alt, and Alt
    // wins, giving 0x9B00. In "1;6C" 5 is Ctrl with Shift, and Ctrl wins.
    CheckRows(KeyRows({
        {"\x1b[A", 0x48E0},
        {"\x1b[B", 0x50E0},
        {"\x1b[C", 0x4DE0},
        {"\x1b[D", 0x4BE0},
        {"\x1bOA", 0x48E0},
        {"\x1bOB", 0x50E0},
        {"\x1bOC", 0x4DE0},
        {"\x1bOD", 0x4BE0},
        {"\x1b[1;2A", 0x48E0},
        {"\x1b[1;3A", 0x9800},
        {"\x1b[1;5A", 0x8DE0},
        {"\x1b[1;5B", 0x91E0},
        {"\x1b[1;5C", 0x74E0},
        {"\x1b[1;5D", 0x73E0},
        {"\x1b[1;3D", 0x9B00},
        {"\x1b[1;7D", 0x9B00},
        {"\x1b[1;6C", 0x74E0},
        {"\x1b[H", 0x47E0},
        {"\x1b[F", 0x4FE0},
        {"\x1bOH", 0x47E0},
        {"\x1bOF", 0x4FE0},
        {"\x1b[1;5H", 0x77E0},
        {"\x1b[1;5F", 0x75E0},
        {"\x1b[1~", 0x47E0},
        {"\x1b[4~", 0x4FE0},
        {"\x1b[7~", 0x47E0},
        {"\x1b[8~", 0x4FE0},
        {"\x1b[1;5~", 0x77E0},
        {"\x1b[4;5~", 0x75E0},
        {"\x1b[2~", 0x52E0},
        {"\x1b[3~", 0x53E0},
        {"\x1b[5~", 0x49E0},
        {"\x1b[6~", 0x51E0},
        {"\x1b[5;5~", 0x84E0},
        {"\x1b[6;5~", 0x76E0},
        {"\x1b[3;5~", 0x93E0},
        {"\x1b[3;3~", 0xA300},
        {"\x1b[2;2~", 0x52E0},
        {"\x1b[E", 0x4C00},
        // rxvt
        {"\x1b[a", 0x48E0},
        {"\x1b[d", 0x4BE0},
        {"\x1bOa", 0x8DE0},
        {"\x1bOd", 0x73E0},
        {"\x1bOc", 0x74E0},
        {"\x1b[5^", 0x84E0},
        {"\x1b[6^", 0x76E0},
        {"\x1b[7^", 0x77E0},
        {"\x1b[8^", 0x75E0},
        {"\x1b[2$", 0x52E0},
        {"\x1b[3@", 0x93E0},
    }));
}

TEST(TerminalKeyDecoder, FunctionKeys) {
    // F1 is 0x3B plain, 0x54 with Shift, 0x5E with Ctrl and 0x68 with Alt, and F2 to F10 follow on
    // from each. F11 and F12 have a range of their own from 0x85. "1;5R" has the shape of a cursor
    // report too, and is Ctrl-F3 here because no report is awaited.
    CheckRows(KeyRows({
        {"\x1bOP", 0x3B00},
        {"\x1bOQ", 0x3C00},
        {"\x1bOR", 0x3D00},
        {"\x1bOS", 0x3E00},
        {"\x1b[11~", 0x3B00},
        {"\x1b[12~", 0x3C00},
        {"\x1b[13~", 0x3D00},
        {"\x1b[14~", 0x3E00},
        {"\x1b[15~", 0x3F00},
        {"\x1b[17~", 0x4000},
        {"\x1b[18~", 0x4100},
        {"\x1b[19~", 0x4200},
        {"\x1b[20~", 0x4300},
        {"\x1b[21~", 0x4400},
        {"\x1b[23~", 0x8500},
        {"\x1b[24~", 0x8600},
        {"\x1b[[A", 0x3B00},
        {"\x1b[[B", 0x3C00},
        {"\x1b[[C", 0x3D00},
        {"\x1b[[D", 0x3E00},
        {"\x1b[[E", 0x3F00},
        {"\x1b[1;2P", 0x5400},
        {"\x1b[1;2S", 0x5700},
        {"\x1b[15;2~", 0x5800},
        {"\x1b[21;2~", 0x5D00},
        {"\x1b[1;5P", 0x5E00},
        {"\x1b[1;5Q", 0x5F00},
        {"\x1b[15;5~", 0x6200},
        {"\x1b[21;5~", 0x6700},
        {"\x1b[1;3P", 0x6800},
        {"\x1b[1;3S", 0x6B00},
        {"\x1b[15;3~", 0x6C00},
        {"\x1b[21;3~", 0x7100},
        {"\x1b[1;7P", 0x6800},
        {"\x1b[23;2~", 0x8700},
        {"\x1b[24;2~", 0x8800},
        {"\x1b[23;5~", 0x8900},
        {"\x1b[24;5~", 0x8A00},
        {"\x1b[23;3~", 0x8B00},
        {"\x1b[24;3~", 0x8C00},
        {"\x1b[1;5R", 0x6000},
        {"\x1b[1;2R", 0x5600},
        {"\x1b[Z", 0x0F00},
        // Konsole
        {"\x1bO2P", 0x5400},
        {"\x1bO5Q", 0x5F00},
        {"\x1bO3S", 0x6B00},
        // rxvt and the Linux console
        {"\x1b[25~", 0x5600},
        {"\x1b[26~", 0x5700},
        {"\x1b[28~", 0x5800},
        {"\x1b[34~", 0x5D00},
        {"\x1b[11^", 0x5E00},
        {"\x1b[21^", 0x6700},
        {"\x1b[23$", 0x8700},
        {"\x1b[24^", 0x8A00},
    }));
}

TEST(TerminalKeyDecoder, ExtendedKeyboardReportsGiveThePlainKeysWords) {
    // The two forms order their numbers differently: "27;5;97~" has the modifier before the
    // character and "97;5u" after it, yet both are Ctrl-A, 0x1E01. With Shift the word carries the
    // shifted character, so 49, '1', becomes '!', 0x0221.
    CheckRows(KeyRows({
        // xterm modifyOtherKeys
        {"\x1b[27;5;97~", 0x1E01},
        {"\x1b[27;3;97~", 0x1E00},
        {"\x1b[27;2;65~", 0x1E41},
        {"\x1b[27;5;13~", 0x1C0A},
        {"\x1b[27;3;13~", 0x1C00},
        {"\x1b[27;5;9~", 0x9400},
        {"\x1b[27;2;9~", 0x0F00},
        {"\x1b[27;5;50~", 0x0300},
        {"\x1b[27;3;49~", 0x7800},
        // kitty
        {"\x1b[97;5u", 0x1E01},
        {"\x1b[97;2u", 0x1E41},
        {"\x1b[49;2u", 0x0221},
        {"\x1b[97;3u", 0x1E00},
        {"\x1b[13u", 0x1C0D},
        {"\x1b[27u", 0x011B},
        {"\x1b[9;2u", 0x0F00},
        {"\x1b[127u", 0x0E08},
        {"\x1b[127;5u", 0x0E7F},
        {"\x1b[233u", 0x0082},
        {"\x1b[97;5:1u", 0x1E01},
        {"\x1b[32;5u", 0x0300},
        {"\x1b[91;5u", 0x1A1B},
        {"\x1b[1;5A", 0x8DE0},
    }));
    // A release, marked by ":3", a key code with no counterpart and Ctrl-1, for which there is no
    // word, give no event.
    CheckRows({
        {"\x1b[97;5:3u", {}},
        {"\x1b[57399u", {}},
        {"\x1b[27;5;49~", {}},
    });
}

TEST(TerminalKeyDecoder, CtrlCIsBreakAndCtrlF4SwapsTheDiskette) {
    // Ctrl-C and Ctrl-F4 have to be caught in each of their encodings. Added Shift changes nothing
    // for Ctrl-F4, but with Alt as well, parameter 7, it is the ordinary Alt-F4 word 0x6B00.
    CheckRows({
        {"\x03", {kBreak}},
        {"\x1b[99;5u", {kBreak}},
        {"\x1b[27;5;99~", {kBreak}},
        {"a\x03"
         "b",
         {Key(0x1E61), kBreak, Key(0x3062)}},
        {"\x1b[1;5S", {kDiskette}},
        {"\x1b[14;5~", {kDiskette}},
        {"\x1bO5S", {kDiskette}},
        {"\x1b[14^", {kDiskette}},
        {"\x1b[1;6S", {kDiskette}},
        {"\x1b[1;7S", {Key(0x6B00)}},
    });
}

TEST(TerminalKeyDecoder, SequencesThatAreNoKeysAreDropped) {
    // The marks round pasted text go while the text itself is typed. Length matters as well: 21
    // parameter bytes before 'A' still make a cursor key, but 102 don't, and the sequence is then
    // skipped up to its final byte so that the 'x' after it survives.
    CheckRows({
        {"\x1b[200~hi\r\x1b[201~", {Key(0x2368), Key(0x1769), Key(0x1C0D)}},
        {"\x1b[I", {}},
        {"\x1b[O", {}},
        {"\x1b[?1;2c", {}},
        {"\x1b[99X", {}},
        {"\x1b[12;34 q", {}},
        {"\x1b[1;5 A", {}},
        {"\x1b[1;;;;;;;;;;5 A", {}},
        {"\x1b[>0;276;0c"
         "a",
         {Key(0x1E61)}},
        {"\x1b[24;80R", {}},
        {"\x1b[9999999999999999999~", {}},
        {"\x1b[" + std::string(200, '1') + "~x", {Key(0x2D78)}},
        {"\x1b[1" + std::string(20, ';') + "A", {Key(0x48E0)}},
        {"\x1b[1;" + std::string(100, ';') + "Ax", {Key(0x2D78)}},
        {"\x1bOz", {}},
        {"\x1b[[Z", {}},
    });
}

TEST(TerminalKeyDecoder, AKeyCutsAnUnfinishedSequenceShort) {
    // The key that interrupts is never lost. What came before it is dropped if it can't stand
    // alone, as with "\x1b[1;", but "\x1b[" and "\x1bO" are Alt keys in their own right and come
    // out first.
    CheckRows({
        {"\x1b[1;\r", {Key(0x1C0D)}},
        {"\x1b[\r", {Key(0x1A00), Key(0x1C0D)}},
        {"\x1bO\t", {Key(0x1800), Key(0x0F09)}},
        {"\x1b[1\x1b[B", {Key(0x50E0)}},
        {"\x1b[1;5", {}},
        {"\x1bO5", {}},
        {"\x1b[[", {}},
    });
}

TEST(TerminalKeyDecoder, NationalCharactersAsUtf8) {
    // Characters outside ASCII have scan code 0 and their code page 437 byte: é is 0x82, while ß
    // and β share 0xE1. Those with no word, such as the euro sign, give nothing. Bad or cut-off
    // UTF-8 is dropped without taking the next key along, and a bare 0x9B doesn't start a
    // sequence, so the 'A' after it is typed.
    CheckRows({
        {"\xc3\xa9", {Key(0x0082)}},
        {"\xc3\xbc", {Key(0x0081)}},
        {"\xc3\xb1", {Key(0x00A4)}},
        {"\xc2\xa3", {Key(0x009C)}},
        {"\xc3\x9f", {Key(0x00E1)}},
        {"\xce\xb2", {Key(0x00E1)}},
        {"\xe2\x94\x80", {Key(0x00C4)}},
        {"\xe2\x8c\x82", {Key(0x007F)}},
        {"\xc2\xa0", {Key(0x00FF)}},
        {"\xc3\xa9\xc3\xa8x", {Key(0x0082), Key(0x008A), Key(0x2D78)}},
        {"\xe2\x82\xac", {}},
        {"\xe2\x98\xba", {}},
        {"\xf0\x9f\x98\x80", {}},
        {"\xc3", {}},
        {"\xc3x", {Key(0x2D78)}},
        {"\xe2\x94x", {Key(0x2D78)}},
        {"\xe9t\xe9", {Key(0x1474)}},
        {"\xff\xfe", {}},
        {"\xc0\xaf", {}},
        {"\xe0\x80\xaf", {}},
        {"\xed\xa0\x80", {}},
        {"\xf4\x90\x80\x80", {}},
        {"\x9b"
         "A",
         {Key(0x1E41)}},
        {"\xc3\x1b[A", {Key(0x48E0)}},
    });
}

TEST(TerminalKeyDecoder, MouseReports) {
    // The decoder has to remember the buttons between reports, since each names only one: left and
    // then right gives 1 and then 3. Adding 32 means movement, and 35 movement with no button,
    // which clears the set. Wheel codes from 64 give no event, and coordinates of 0 are raised to
    // 1. The older form sends each number plus 32, so '*' is column 10 and '%' row 5.
    CheckRows({
        {"\x1b[<0;10;5M", {Mouse(1, 10, 5)}},
        {"\x1b[<0;10;5M\x1b[<0;10;5m", {Mouse(1, 10, 5), Mouse(0, 10, 5)}},
        {"\x1b[<2;1;1M\x1b[<2;1;1m", {Mouse(2, 1, 1), Mouse(0, 1, 1)}},
        {"\x1b[<1;80;25M", {Mouse(4, 80, 25)}},
        {"\x1b[<0;5;5M\x1b[<2;5;5M\x1b[<0;5;5m\x1b[<2;5;5m",
         {Mouse(1, 5, 5), Mouse(3, 5, 5), Mouse(2, 5, 5), Mouse(0, 5, 5)}},
        {"\x1b[<0;5;5M\x1b[<1;5;5M\x1b[<2;5;5M", {Mouse(1, 5, 5), Mouse(5, 5, 5), Mouse(7, 5, 5)}},
        {"\x1b[<35;20;7M", {Mouse(0, 20, 7)}},
        {"\x1b[<0;20;7M\x1b[<32;21;7M\x1b[<32;22;8M",
         {Mouse(1, 20, 7), Mouse(1, 21, 7), Mouse(1, 22, 8)}},
        {"\x1b[<0;1;1M\x1b[<35;2;2M", {Mouse(1, 1, 1), Mouse(0, 2, 2)}},
        {"\x1b[<16;3;3M\x1b[<24;3;3m", {Mouse(1, 3, 3), Mouse(0, 3, 3)}},
        {"\x1b[<64;5;5M\x1b[<65;5;5M\x1b[<66;5;5M", {}},
        {"\x1b[<0;7;7M\x1b[<64;9;9M", {Mouse(1, 7, 7)}},
        {"\x1b[<128;5;5M", {}},
        {"\x1b[<0;0;0M", {Mouse(1, 1, 1)}},
        {"\x1b[<0;300;2M", {Mouse(1, 300, 2)}},
        {"\x1b[<0;5M", {}},
        {"\x1b[<0;5;5Mx", {Mouse(1, 5, 5), Key(0x2D78)}},
        // X10, for terminals without SGR reports
        {"\x1b[M *%", {Mouse(1, 10, 5)}},
        {"\x1b[M *%\x1b[M#*%", {Mouse(1, 10, 5), Mouse(0, 10, 5)}},
        {"\x1b[M\"!!", {Mouse(2, 1, 1)}},
    });
}

// libvterm sends for a key what xterm does.
class XtermKeyboard {
  public:
    // A terminal of 25 rows and 80 columns. The output callback must be in place before any key is
    // pressed, as it is the only way the bytes get out.
    XtermKeyboard() : vt_(vterm_new(25, 80)) {
        vterm_set_utf8(vt_, 1);
        vterm_output_set_callback(vt_, &XtermKeyboard::Output, this);
        vterm_screen_reset(vterm_obtain_screen(vt_), 1);
    }
    ~XtermKeyboard() { vterm_free(vt_); }
    // Copying is ruled out because the terminal is freed by the destructor and its callback holds
    // the address of this very object.
    XtermKeyboard(const XtermKeyboard&) = delete;
    XtermKeyboard& operator=(const XtermKeyboard&) = delete;

    // The callback runs inside the libvterm call, so sent_ is complete when that returns. Clearing
    // it first drops whatever was sent earlier.
    std::string Key(VTermKey key, int modifiers) {
        sent_.clear();
        vterm_keyboard_key(vt_, key, static_cast<VTermModifier>(modifiers));
        return sent_;
    }
    std::string Char(uint32_t c, int modifiers) {
        sent_.clear();
        vterm_keyboard_unichar(vt_, c, static_cast<VTermModifier>(modifiers));
        return sent_;
    }

  private:
    // Static to fit a C callback; user is the this pointer given in the constructor. It appends
    // because one key may be sent in several calls.
    static void Output(const char* bytes, size_t n, void* user) {
        static_cast<XtermKeyboard*>(user)->sent_.append(bytes, n);
    }
    VTerm* vt_;
    std::string sent_;
};

TEST(TerminalKeyDecoder, KeysAsAnXtermSendsThem) {
    constexpr int kShift = VTERM_MOD_SHIFT, kCtrl = VTERM_MOD_CTRL, kAlt = VTERM_MOD_ALT;
    // The order must match the five Expected columns in the table below.
    const int modifiers[] = {0, kShift, kCtrl, kAlt, kCtrl | kShift};
    const TerminalInput F4 = kDiskette;
    // A placeholder to fill a column: the loop turns it into an empty list of events and never
    // expects a word of 0.
    const TerminalInput kNoKey = Key(0);  // the BIOS queues nothing
    const struct {
        // Zero can mark the character rows because the named keys used here all have nonzero
        // codes.
        int Key;  // a VTermKey, or 0 for Char
        uint32_t Char;
        TerminalInput Expected[5];  // plain, Shift, Ctrl, Alt, Ctrl-Shift
    } rows[] = {
        {VTERM_KEY_UP, 0, {Key(0x48E0), Key(0x48E0), Key(0x8DE0), Key(0x9800), Key(0x8DE0)}},
        {VTERM_KEY_DOWN, 0, {Key(0x50E0), Key(0x50E0), Key(0x91E0), Key(0xA000), Key(0x91E0)}},
        {VTERM_KEY_LEFT, 0, {Key(0x4BE0), Key(0x4BE0), Key(0x73E0), Key(0x9B00), Key(0x73E0)}},
        {VTERM_KEY_RIGHT, 0, {Key(0x4DE0), Key(0x4DE0), Key(0x74E0), Key(0x9D00), Key(0x74E0)}},
        {VTERM_KEY_HOME, 0, {Key(0x47E0), Key(0x47E0), Key(0x77E0), Key(0x9700), Key(0x77E0)}},
        {VTERM_KEY_END, 0, {Key(0x4FE0), Key(0x4FE0), Key(0x75E0), Key(0x9F00), Key(0x75E0)}},
        {VTERM_KEY_PAGEUP, 0, {Key(0x49E0), Key(0x49E0), Key(0x84E0), Key(0x9900), Key(0x84E0)}},
        {VTERM_KEY_PAGEDOWN, 0, {Key(0x51E0), Key(0x51E0), Key(0x76E0), Key(0xA100), Key(0x76E0)}},
        {VTERM_KEY_INS, 0, {Key(0x52E0), Key(0x52E0), Key(0x92E0), Key(0xA200), Key(0x92E0)}},
        {VTERM_KEY_DEL, 0, {Key(0x53E0), Key(0x53E0), Key(0x93E0), Key(0xA300), Key(0x93E0)}},
        {VTERM_KEY_ENTER, 0, {Key(0x1C0D), Key(0x1C0D), Key(0x1C0A), Key(0x1C00), Key(0x1C0A)}},
        {VTERM_KEY_TAB, 0, {Key(0x0F09), Key(0x0F00), Key(0x9400), Key(0xA500), Key(0x9400)}},
        {VTERM_KEY_BACKSPACE, 0, {Key(0x0E08), Key(0x0E08), Key(0x0E7F), Key(0x0E00), Key(0x0E7F)}},
        {VTERM_KEY_FUNCTION_0 + 1,
         0,
         {Key(0x3B00), Key(0x5400), Key(0x5E00), Key(0x6800), Key(0x5E00)}},
        {VTERM_KEY_FUNCTION_0 + 3,
         0,
         {Key(0x3D00), Key(0x5600), Key(0x6000), Key(0x6A00), Key(0x6000)}},
        {VTERM_KEY_FUNCTION_0 + 4, 0, {Key(0x3E00), Key(0x5700), F4, Key(0x6B00), F4}},
        {VTERM_KEY_FUNCTION_0 + 5,
         0,
         {Key(0x3F00), Key(0x5800), Key(0x6200), Key(0x6C00), Key(0x6200)}},
        {VTERM_KEY_FUNCTION_0 + 10,
         0,
         {Key(0x4400), Key(0x5D00), Key(0x6700), Key(0x7100), Key(0x6700)}},
        {VTERM_KEY_FUNCTION_0 + 11,
         0,
         {Key(0x8500), Key(0x8700), Key(0x8900), Key(0x8B00), Key(0x8900)}},
        {VTERM_KEY_FUNCTION_0 + 12,
         0,
         {Key(0x8600), Key(0x8800), Key(0x8A00), Key(0x8C00), Key(0x8A00)}},
        {0, 'a', {Key(0x1E61), Key(0x1E61), Key(0x1E01), Key(0x1E00), Key(0x1E01)}},
        {0, 'Q', {Key(0x1051), Key(0x1051), Key(0x1011), Key(0x1000), Key(0x1011)}},
        {0, ' ', {Key(0x3920), Key(0x3920), Key(0x0300), Key(0x3920), Key(0x0300)}},
        {0, '[', {Key(0x1A5B), Key(0x1A5B), Key(0x1A1B), Key(0x1A00), Key(0x1A1B)}},
        {0, '=', {Key(0x0D3D), Key(0x0D3D), kNoKey, Key(0x8300), kNoKey}},
    };
    // One terminal serves all rows, while each result goes to a new decoder.
    XtermKeyboard xterm;
    for (const auto& row : rows) {
        for (int m = 0; m < 5; ++m) {
            std::string bytes = row.Key != 0
                                    ? xterm.Key(static_cast<VTermKey>(row.Key), modifiers[m])
                                    : xterm.Char(row.Char, modifiers[m]);
            Events expected;
            // Left empty for kNoKey, so Ctrl-= passes only if its bytes give no event whatsoever.
            if (row.Expected[m] != kNoKey) expected.push_back(row.Expected[m]);
            EXPECT_EQ(DecodeInPieces(bytes, {}), expected)
                << "key " << row.Key << " char " << row.Char << " modifiers " << modifiers[m]
                << ": " << Visible(bytes);
        }
    }
    // xterm sends Alt-Esc as two ESCs, which is as likely Esc pressed twice.
    EXPECT_EQ(DecodeInPieces(xterm.Key(VTERM_KEY_ESCAPE, kAlt), {}),
              (Events{Key(0x011B), Key(0x011B)}));
}

TEST(TerminalKeyDecoder, CursorReportOnlyWhileOneIsAwaited) {
    TerminalKeyDecoder decoder;
    // Good for one report only. The first "1;5R" answers it, the identical second one is Ctrl-F3,
    // 0x6000, and "12;40R", which is no key, is dropped.
    decoder.ExpectCursorReport();
    Feed(decoder, "\x1b[1;5R\x1b[1;5R\x1b[12;40R", 0);
    // The report gives the row first and the column second, while TerminalInput has Column before
    // Row, hence 5, 1 for "1;5R".
    TerminalInput report{InputKind::CursorReport, 0, 0, 5, 1};
    EXPECT_EQ(Drain(decoder), (Events{report, Key(0x6000)}));

    // Asking again on the same decoder works after an earlier answer, and a key right behind the
    // report isn't swallowed with it.
    decoder.ExpectCursorReport();
    Feed(decoder, "\x1b[12;40R\x1b[A", 10);
    EXPECT_EQ(Drain(decoder), (Events{{InputKind::CursorReport, 0, 0, 40, 12}, Key(0x48E0)}));
}

TEST(TerminalKeyDecoder, LoneEscAfterTheTimeout) {
    TerminalKeyDecoder decoder;
    Feed(decoder, "\x1b", 1000);
    // The ESC came at 1000, so the timer ends at 1050. One millisecond before that nothing is
    // queued and 1 ms remains; at 1050 the key comes out, and -1 says that no timer is running.
    EXPECT_EQ(decoder.PendingTimeoutMs(1000), 50);
    decoder.Tick(1000 + kTimeout - 1);
    EXPECT_EQ(Drain(decoder), Events{});
    EXPECT_EQ(decoder.PendingTimeoutMs(1000 + kTimeout - 1), 1);
    decoder.Tick(1000 + kTimeout);
    EXPECT_EQ(Drain(decoder), Events{Key(0x011B)});
    EXPECT_EQ(decoder.PendingTimeoutMs(1000 + kTimeout), -1);
}

// Bytes handed over in one call, and the clock at that moment.
struct TimedFeed {
    std::string Bytes;
    uint32_t AtMs;
};

struct TimingRow {
    const char* Name;
    std::vector<TimedFeed> Feeds;
    // The single Tick after all the feeds; anything that must happen earlier has to come from Feed
    // itself.
    uint32_t TickAtMs;
    Events Expected;
};

TEST(TerminalKeyDecoder, TimingOfUnfinishedSequences) {
    // In the second row no Tick falls between ESC and 'a', so Feed must notice by itself that 50
    // ms have passed. For the wrap, 0xFFFFFFF0 is 16 ms before zero and 0x22 is 34 after it,
    // exactly 50 together, while 0x21 is one short. This works only if elapsed time is taken as an
    // unsigned difference.
    const TimingRow rows[] = {
        {"the rest of a sequence 49 ms later", {{"\x1b", 0}, {"[A", 49}}, 49, {Key(0x48E0)}},
        {"a key 50 ms after Esc, no tick between",
         {{"\x1b", 0}, {"a", 50}},
         50,
         {Key(0x011B), Key(0x1E61)}},
        {"a key 49 ms after Esc is Alt", {{"\x1b", 0}, {"a", 49}}, 200, {Key(0x1E00)}},
        {"every byte restarts the timer", {{"\x1b[", 0}, {"1", 40}}, 89, {}},
        {"a sequence cut short is dropped",
         {{"\x1b[1;", 0}, {"5A", 60}},
         60,
         {Key(0x0635), Key(0x1E41)}},
        {"the clock wraps", {{"\x1b", 0xFFFFFFF0u}}, 0x22, {Key(0x011B)}},
        {"not yet, across the wrap", {{"\x1b", 0xFFFFFFF0u}}, 0x21, {}},
        {"a skipped overlong sequence ends with the timeout",
         {{"\x1b[" + std::string(100, '1'), 0}, {"x", 50}},
         50,
         {Key(0x2D78)}},
    };
    for (const TimingRow& row : rows) {
        TerminalKeyDecoder decoder;
        for (const TimedFeed& feed : row.Feeds) Feed(decoder, feed.Bytes, feed.AtMs);
        decoder.Tick(row.TickAtMs);
        EXPECT_EQ(Drain(decoder), row.Expected) << row.Name;
    }
}

TEST(TerminalKeyDecoder, PendingTimeoutCountsFromTheLastByte) {
    TerminalKeyDecoder decoder;
    EXPECT_EQ(decoder.PendingTimeoutMs(0), -1);
    Feed(decoder, "\x1b[", 100);
    Feed(decoder, "1", 130);
    // The last byte came at 130, so the timer ends at 180 and 40 ms are left at 140. Counting from
    // the first byte would give 10.
    EXPECT_EQ(decoder.PendingTimeoutMs(140), 40);
    // A timer long overdue reads 0, not a negative number, since -1 is kept for no timer.
    EXPECT_EQ(decoder.PendingTimeoutMs(500), 0);
    Feed(decoder, "~", 140);
    EXPECT_EQ(decoder.PendingTimeoutMs(140), -1);
}

// Random input must never crash the decoder nor leave it stuck: once the
// timer has run out, the next key is decoded as itself.
TEST(TerminalKeyDecoder, RandomBytesLeaveTheDecoderUsable) {
    // A fixed seed makes the generator repeat itself, so a failing round can be run again.
    std::mt19937 random(437);
    TerminalKeyDecoder decoder;
    uint32_t now = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        int length = std::uniform_int_distribution<int>(0, 40)(random);
        for (int i = 0; i < length; ++i) {
            int pick = std::uniform_int_distribution<int>(0, 9)(random);
            // Eighteen characters, matching the index range 0 to 17 below. About four bytes in ten
            // come from here, because evenly random bytes would rarely get far into a sequence.
            const char* favoured = "\x1b[O;<0123456789~Mm";
            bytes += pick < 4 ? favoured[std::uniform_int_distribution<int>(0, 17)(random)]
                              : static_cast<char>(random() & 0xFF);
        }
        // An expectation may go unanswered and carry over into later rounds, which must still
        // decode the 'x'.
        if (round % 7 == 0) decoder.ExpectCursorReport();
        Feed(decoder, bytes, now);
        // From 0 to 60 ms, so the first Tick falls on either side of the 50 ms timeout.
        now += std::uniform_int_distribution<uint32_t>(0, 60)(random);
        decoder.Tick(now);
        Drain(decoder);
        // A full timeout after the last byte, so whatever the random bytes left open must be
        // settled by this Tick.
        now += kTimeout;
        decoder.Tick(now);
        Drain(decoder);
        ASSERT_EQ(decoder.PendingTimeoutMs(now), -1) << "after " << Visible(bytes);
        // The probe: if any state were left over, the 'x' would become part of a sequence or turn
        // into Alt-x.
        Feed(decoder, "x", now);
        ASSERT_EQ(Drain(decoder), Events{Key(0x2D78)}) << "after " << Visible(bytes);
    }
}

// Whatever its parameters, intermediates and final, a CSI yields at most one
// event, and the key after it is decoded as itself.
TEST(TerminalKeyDecoder, NoKeyFromInsideACsi) {
    std::mt19937 random(1987);
    // Both bounds are included, as the ranges below expect.
    auto byteIn = [&random](int low, int high) {
        return static_cast<char>(std::uniform_int_distribution<int>(low, high)(random));
    };
    TerminalKeyDecoder decoder;
    uint32_t now = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string body;
        // Usually up to 12 parameter bytes, but every fiftieth round allows 120, to reach the
        // handling of overlong sequences too.
        int parameters = std::uniform_int_distribution<int>(0, round % 50 == 0 ? 120 : 12)(random);
        for (int i = 0; i < parameters; ++i) body += byteIn(0x30, 0x3F);
        // Also true for an empty body. It is taken before the intermediates are added, so it
        // speaks of the parameters alone.
        bool digitsOnly = body.find_first_not_of("0123456789") == std::string::npos;
        int intermediates = std::uniform_int_distribution<int>(0, 2)(random);
        for (int i = 0; i < intermediates; ++i) {
            char c = byteIn(0x20, 0x2F);
            // rxvt's "CSI n $" is a whole key.
            if (c == '$' && digitsOnly) c = ' ';
            body += c;
        }
        char final = byteIn(0x40, 0x7E);
        // "CSI [" and "CSI M" take more bytes after them: a key and a mouse
        // report of their own.
        if (body.empty() && (final == '[' || final == 'M')) final = '~';
        // The 'x' is the probe: it must come out as itself whatever the sequence before it was.
        std::string bytes = "\x1b[" + body + final + "x";
        // The cut may be 0 or the full length, in which case one of the two feeds is empty.
        size_t cut = std::uniform_int_distribution<size_t>(0, bytes.size())(random);
        if (round % 3 == 0) decoder.ExpectCursorReport();
        Feed(decoder, bytes.substr(0, cut), now);
        // Only 1 ms after the first part, so the split never runs into the Esc timeout and no Tick
        // is needed.
        Feed(decoder, bytes.substr(cut), now + 1);
        now += 2;
        Events events = Drain(decoder);
        ASSERT_FALSE(events.empty()) << Visible(bytes);
        // One event at most from the sequence, and one for the 'x', which has to be the last.
        EXPECT_LE(events.size(), 2u) << Visible(bytes);
        EXPECT_EQ(events.back(), Key(0x2D78)) << Visible(bytes);
    }
}

}  // namespace
