// The bytes a terminal sends for keys and the mouse, decoded into what a PC's
// keyboard BIOS and mouse driver would have seen. Pure: the caller reads the
// terminal and passes the time in, so the Esc timer is tested without a clock.
//
// Keys come as the words INT 16h function 10h returns (AH scan code, AL
// character). A terminal's cursor and editing keys are the grey keys of an
// enhanced keyboard, so they carry AL = 0E0h (Up 48E0h, Ctrl-Left 73E0h);
// function keys and Alt combinations carry AL = 0. Characters beyond ASCII
// arrive as UTF-8 and become their CP437 byte with scan code 0, as typed with
// Alt and the keypad. NUL, which a terminal sends for Ctrl-Space, Ctrl-2 and
// Ctrl-@ alike, is Ctrl-2's 0300h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

enum class InputKind : uint8_t {
    Key,           // BiosWord
    Mouse,         // Buttons, Column, Row
    CtrlBreak,     // Ctrl-C: the terminal has no Break key
    NextDiskette,  // Ctrl-F4 swaps the diskette, as in DOSBox
    CursorReport,  // Row, Column: the answer to a cursor-position query
};

struct TerminalInput {
    InputKind Kind = InputKind::Key;
    uint16_t BiosWord = 0;
    // Bit 0 left, bit 1 right, bit 2 middle, as the mouse driver counts
    // them: the buttons held once the reported event has happened.
    uint8_t Buttons = 0;
    // 1-based cell, as the terminal counts.
    int Column = 0;
    int Row = 0;
    bool operator==(const TerminalInput&) const = default;
};

class TerminalKeyDecoder {
  public:
    // libtermkey and FTXUI wait as long; tmux's 10 ms loses sequences over
    // slow links.
    static constexpr uint32_t EscapeTimeoutMs = 50;

    void Feed(const uint8_t* bytes, size_t n, uint32_t nowMs);
    // Resolves a sequence left unfinished for EscapeTimeoutMs: a lone ESC
    // is the Esc key, a lone "ESC [" or "ESC O" is Alt-[ or Alt-O, and
    // anything longer is a sequence cut short and is dropped.
    void Tick(uint32_t nowMs);
    bool Next(TerminalInput* out);
    // How long the caller may wait for input before it must call Tick; -1
    // when nothing is pending.
    int PendingTimeoutMs(uint32_t nowMs) const;
    // "CSI row;col R" answers a query, but is also Ctrl-F3 (CSI 1;5R): it
    // is taken as the answer only while one is awaited.
    void ExpectCursorReport() { ++reportsExpected_; }

  private:
    struct Step {
        bool Complete;
        size_t Used;
    };
    bool Pending() const { return !pending_.empty() || skippingCsi_; }
    void Decode(bool flush);
    Step DecodeOne(const uint8_t* p, size_t n, bool flush);
    Step DecodeEscape(const uint8_t* p, size_t n, bool flush);
    Step DecodeCsi(const uint8_t* p, size_t n, bool flush, bool alt);
    Step DecodeSs3(const uint8_t* p, size_t n, bool flush, bool alt);
    Step DecodeUtf8(const uint8_t* p, size_t n, bool flush);
    void DispatchCsi(const std::string& body, uint8_t final, bool alt);
    void MouseReport(int code, int column, int row, bool release);
    void EmitWord(uint16_t word);

    std::string pending_;
    uint32_t lastInputMs_ = 0;
    int reportsExpected_ = 0;
    bool skippingCsi_ = false;
    uint8_t buttons_ = 0;
    std::deque<TerminalInput> events_;
};
