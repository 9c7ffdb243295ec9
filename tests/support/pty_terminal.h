#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace kestral::e2e {

// One character cell as the user's terminal shows it.
struct Cell {
    // An erased cell reads as a blank; ch is 0 and utf8 empty only for the
    // right half of a wide glyph. utf8 holds combining characters too.
    char32_t ch = U' ';
    std::string utf8 = " ";
    // PC colour indexes (0-15, BIOS order). libvterm keeps ANSI order, so red
    // and blue are swapped back. The terminal's default colours count as light
    // grey on black, which is what an unstyled DOS screen is; fgDefault and
    // bgDefault tell them apart from an explicit 37/40. A colour that is no
    // ANSI 0-15 (256-colour cube, true colour) reads as -1 with its RGB value
    // in fgRgb/bgRgb.
    int fg = 7;
    int bg = 0;
    bool fgDefault = true;
    bool bgDefault = true;
    std::uint32_t fgRgb = 0;
    std::uint32_t bgRgb = 0;
    // Attributes as sent. Bold does not brighten (libvterm's default), and
    // reverse is not folded into fg/bg: a PC screen has neither, so a front
    // end that uses them is worth seeing as such.
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
};

struct CursorPos {
    int col = 1;  // 1-based, column first as on the PC
    int row = 1;
    friend bool operator==(const CursorPos&, const CursorPos&) = default;
};
std::ostream& operator<<(std::ostream& os, const CursorPos& pos);

// SGR mouse report button codes; or the modifier and motion bits into them.
inline constexpr int kMouseLeft = 0;
inline constexpr int kMouseMiddle = 1;
inline constexpr int kMouseRight = 2;
inline constexpr int kMouseNoButton = 3;
inline constexpr int kMouseShift = 4;
inline constexpr int kMouseAlt = 8;
inline constexpr int kMouseCtrl = 16;
inline constexpr int kMouseMotion = 32;
inline constexpr int kMouseWheelUp = 64;
inline constexpr int kMouseWheelDown = 65;

// A program on a pseudo-terminal whose output is read back through libvterm,
// so a test sees the screen a user's xterm would show and sends the bytes a
// user's xterm would send.
//
// Nothing happens in the background: the terminal reads the program's output
// only inside the Wait* calls, so call one before reading the screen.
//
// Timing. A predicate can come true in the middle of a frame (the terminal
// reads whatever the kernel has, in pieces), so wait for the text that shows
// a screen is up, then WaitQuiet before checking colours or the cursor.
// WaitQuiet alone is no sign that a program has started: one that takes more
// than quietMs before its first output is "quiet" too. Keys sent before the
// program has set its terminal to raw mode are echoed and cooked by the line
// discipline, so wait for its first screen before typing. A lone Esc followed
// at once by another key reads as Alt with that key: wait in between.
class PtyTerminal {
  public:
    PtyTerminal();
    ~PtyTerminal();  // SIGKILLs the program if it still runs, and reaps it
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    // Runs argv[0] (looked up on PATH, no shell) on a new pseudo-terminal of
    // rows x cols with TERM=xterm-256color; LINES and COLUMNS are removed so
    // the program goes by the window size. extraEnv holds NAME=VALUE entries
    // that override the inherited environment. False if no terminal could be
    // made; a program that cannot be executed prints why and exits with 127.
    bool Start(std::vector<std::string> argv, std::vector<std::string> extraEnv = {}, int rows = 25,
               int cols = 80);

    // Input. Bytes are queued and written without blocking; the queue drains
    // here and in the Wait* calls.
    void Send(std::string_view bytes);
    // The bytes xterm sends for a key: they follow the modes the program has
    // set (application cursor keys turns CSI A into SS3 A, and so on).
    void SendKey(VTermKey key, int mods = VTERM_MOD_NONE);  // VTERM_MOD_* or-ed
    // Ctrl with a letter wants the lower-case letter: Ctrl with 'A' is sent as
    // the extended CSI 65;5u, as xterm's modifyOtherKeys would.
    void SendChar(std::uint32_t unicode, int mods = VTERM_MOD_NONE);
    // An SGR mouse report (CSI < code;col;row M, or m for a release), 1-based.
    // Written whether or not the program asked for mouse reports.
    void SendMouse(int code, int col1, int row1, bool press = true);
    void Click(int col1, int row1, int button = kMouseLeft);  // press, then release

    // Changes the window size (the program gets SIGWINCH) and libvterm's.
    void Resize(int rows, int cols);
    // Sends a signal to the program (the process started, not its group).
    // The destructor, by contrast, kills the whole group.
    void Signal(int sig);
    // The terminal's modes as the program has set them (stty -g in short);
    // false once the terminal is gone.
    bool Modes(termios* modes) const;

    // Waiting. Each gives up after limitMs.
    // True once no output has arrived for quietMs, or the output has ended.
    bool WaitQuiet(int quietMs = 50, int limitMs = 5000);
    // Succeeds as soon as pred holds after some output; fails at the limit or
    // when the output ends without it, with the screen in the message.
    ::testing::AssertionResult WaitFor(const std::function<bool()>& pred, int limitMs = 5000);
    // Text anywhere on the screen; "\n" in it spans rows.
    ::testing::AssertionResult WaitForText(std::string_view utf8, int limitMs = 5000);
    // Reads the rest of the output and reaps the program. Returns its exit
    // code, 128 + N if signal N ended it, or -1 if it still runs at the limit.
    int WaitExit(int limitMs = 5000);
    bool Running() const { return pid_ > 0 && !reaped_; }
    pid_t Pid() const { return pid_; }
    // The terminal's side of the pseudo-terminal, for measurements that
    // time the program's first byte themselves; -1 once closed.
    int MasterFd() const { return master_; }
    int TermSignal() const { return termSignal_; }  // 0 unless a signal ended it

    // The screen.
    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    std::string Row(int row1) const;                      // all columns, erased cells as blanks
    std::string Text(int col1, int row1, int len) const;  // len cells from col1
    std::string Screen() const;                           // every row, joined by "\n"
    bool ScreenHas(std::string_view utf8) const { return Screen().find(utf8) != std::string::npos; }
    Cell CellAt(int col1, int row1) const;
    // fg | bg << 4 | blink << 7, as in PC video memory. The background's
    // bright bit is not there; see CellAt(...).bg for it.
    std::uint8_t PcAttrAt(int col1, int row1) const;

    // The terminal's state as the program left it.
    CursorPos Cursor() const;
    bool CursorVisible() const { return cursorVisible_; }
    int CursorShape() const { return cursorShape_; }  // VTERM_PROP_CURSORSHAPE_*
    bool CursorBlink() const { return cursorBlink_; }
    bool AltScreen() const { return altScreen_; }
    int MouseMode() const { return mouseMode_; }  // VTERM_PROP_MOUSE_*
    int Bells() const { return bells_; }
    // The window title the program last set (OSC 0 or 2).
    const std::string& Title() const { return title_; }

    // Everything the program wrote, as raw bytes: mode switches on exit and
    // the like are checked here rather than on the screen.
    const std::string& Output() const { return output_; }

  private:
    bool Pump(int timeoutMs);
    void Flush();
    void Reap(bool block);
    std::string ScreenForMessage() const;
    static void OnOutput(const char* s, std::size_t len, void* user);
    static int OnTermProp(VTermProp prop, VTermValue* val, void* user);
    static int OnBell(void* user);

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_ = 25;
    int cols_ = 80;
    int master_ = -1;
    pid_t pid_ = -1;
    bool eof_ = false;
    bool reaped_ = false;
    int exitStatus_ = -1;
    int termSignal_ = 0;
    std::string output_;
    std::string pendingInput_;
    bool cursorVisible_ = true;
    bool cursorBlink_ = true;
    int cursorShape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool altScreen_ = false;
    int mouseMode_ = VTERM_PROP_MOUSE_NONE;
    int bells_ = 0;
    std::string title_;
};

// VTERM_KEY_FUNCTION(n) is an int in C++; this is the key F<n>.
constexpr VTermKey FunctionKey(int n) {
    return static_cast<VTermKey>(VTERM_KEY_FUNCTION_0 + n);
}

// ANSI colour index (0-15) to PC colour index, and back: the same swap.
constexpr int SwapRedBlue(int index) {
    return (index & 0b1010) | ((index & 1) << 2) | ((index >> 2) & 1);
}

}  // namespace kestral::e2e
