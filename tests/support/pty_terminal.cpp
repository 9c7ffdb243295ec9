#include "pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace kestral::e2e {

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The name part of NAME=VALUE, "=" included, so a prefix match cannot confuse
// PATH with PATHEXT.
std::string_view EnvName(std::string_view entry) {
    auto eq = entry.find('=');
    return eq == std::string_view::npos ? entry : entry.substr(0, eq + 1);
}

// libvterm marks the right half of a wide glyph with this.
constexpr std::uint32_t kWideTail = static_cast<std::uint32_t>(-1);

}  // namespace

std::ostream& operator<<(std::ostream& os, const CursorPos& pos) {
    return os << "(col " << pos.col << ", row " << pos.row << ")";
}

PtyTerminal::PtyTerminal() = default;

PtyTerminal::~PtyTerminal() {
    if (pid_ > 0 && !reaped_) {
        // forkpty made the program a session and group leader; anything it
        // left in its group (a shell's pipeline) goes with it.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        Reap(true);
    }
    if (master_ >= 0) close(master_);
    if (vt_) vterm_free(vt_);
}

bool PtyTerminal::Start(std::vector<std::string> argv, std::vector<std::string> extraEnv, int rows,
                        int cols) {
    if (pid_ > 0 || argv.empty()) {
        ADD_FAILURE() << "PtyTerminal::Start: already started, or no program";
        return false;
    }
    rows_ = rows;
    cols_ = cols;

    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks kCallbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop = &PtyTerminal::OnTermProp,
        .bell = &PtyTerminal::OnBell,
        .resize = nullptr,
        .sb_pushline = nullptr,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    // Replies to the program's queries (cursor position, device attributes)
    // and the bytes of SendKey/SendChar both arrive here.
    vterm_output_set_callback(vt_, &PtyTerminal::OnOutput, this);
    vterm_screen_enable_altscreen(screen_, 1);
    // The screen wants a hard reset before its first input; input without
    // one has been seen to crash libvterm.
    vterm_screen_reset(screen_, 1);

    // Everything the child needs is built before fork: in a process that may
    // have threads, the child must not allocate, so it only execs or says why
    // it could not.
    std::vector<std::string> env;
    auto overridden = [&](std::string_view entry) {
        auto name = EnvName(entry);
        if (name == "TERM=" || name == "LINES=" || name == "COLUMNS=") return true;
        return std::any_of(extraEnv.begin(), extraEnv.end(),
                           [&](const std::string& e) { return EnvName(e) == name; });
    };
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) env.emplace_back(*e);
    env.emplace_back("TERM=xterm-256color");
    for (auto& e : extraEnv) env.push_back(std::move(e));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        execvpe(args[0], args.data(), envp.data());
        int err = errno;
        // The message lands on the terminal, where the test's screen dump shows it.
        const char* what = std::strerror(err);
        (void)!write(STDERR_FILENO, "exec failed: ", 13);
        (void)!write(STDERR_FILENO, what, std::strlen(what));
        (void)!write(STDERR_FILENO, "\r\n", 2);
        _exit(127);
    }
    pid_ = pid;
    master_ = master;
    // Other programs the test starts later must not inherit this master, or
    // this program would never see its terminal hang up.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
}

void PtyTerminal::OnOutput(const char* s, std::size_t len, void* user) {
    static_cast<PtyTerminal*>(user)->pendingInput_.append(s, len);
}

int PtyTerminal::OnTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<PtyTerminal*>(user);
    switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            self->cursorVisible_ = val->boolean;
            break;
        case VTERM_PROP_CURSORBLINK:
            self->cursorBlink_ = val->boolean;
            break;
        case VTERM_PROP_CURSORSHAPE:
            self->cursorShape_ = val->number;
            break;
        case VTERM_PROP_ALTSCREEN:
            self->altScreen_ = val->boolean;
            break;
        case VTERM_PROP_MOUSE:
            self->mouseMode_ = val->number;
            break;
        case VTERM_PROP_TITLE:
            self->title_ = val->string ? val->string : "";
            break;
        default:
            break;
    }
    // libvterm's state keeps a property only if the callback accepts it.
    return 1;
}

int PtyTerminal::OnBell(void* user) {
    ++static_cast<PtyTerminal*>(user)->bells_;
    return 1;
}

void PtyTerminal::Flush() {
    while (master_ >= 0 && !pendingInput_.empty()) {
        ssize_t n = write(master_, pendingInput_.data(), pendingInput_.size());
        if (n > 0) {
            pendingInput_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // EAGAIN: the program is not reading; try again on POLLOUT. EIO:
            // it has gone, and nobody will ever read the rest.
            if (n < 0 && errno != EAGAIN) pendingInput_.clear();
            return;
        }
    }
}

bool PtyTerminal::Pump(int timeoutMs) {
    Flush();
    if (master_ < 0 || eof_) {
        // The output has ended; the caller is waiting for the process, so
        // sleep rather than spin.
        if (timeoutMs > 0) poll(nullptr, 0, std::min(timeoutMs, 5));
        return false;
    }
    pollfd p{master_, static_cast<short>(POLLIN | (pendingInput_.empty() ? 0 : POLLOUT)), 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    if (p.revents & POLLOUT) Flush();
    bool got = false;
    char buf[4096];
    for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) {
            auto len = static_cast<std::size_t>(n);
            output_.append(buf, len);
            vterm_input_write(vt_, buf, len);
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Linux reports the slave's last close as EIO, and only after every
        // byte written before it has been read.
        if (n == 0 || errno != EAGAIN) eof_ = true;
        break;
    }
    Flush();  // replies libvterm made to what it just read
    return got;
}

void PtyTerminal::Reap(bool block) {
    if (pid_ <= 0 || reaped_) return;
    int status = 0;
    pid_t r;
    do r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r != pid_) return;
    reaped_ = true;
    if (WIFEXITED(status)) {
        exitStatus_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        termSignal_ = WTERMSIG(status);
        exitStatus_ = 128 + termSignal_;
    }
}

void PtyTerminal::Send(std::string_view bytes) {
    pendingInput_.append(bytes);
    Flush();
}

void PtyTerminal::SendKey(VTermKey key, int mods) {
    if (!vt_) return;
    vterm_keyboard_key(vt_, key, static_cast<VTermModifier>(mods & VTERM_ALL_MODS_MASK));
    Flush();
}

void PtyTerminal::SendChar(std::uint32_t unicode, int mods) {
    if (!vt_) return;
    vterm_keyboard_unichar(vt_, unicode, static_cast<VTermModifier>(mods & VTERM_ALL_MODS_MASK));
    Flush();
}

void PtyTerminal::SendMouse(int code, int col1, int row1, bool press) {
    char report[48];
    std::snprintf(report, sizeof report, "\x1b[<%d;%d;%d%c", code, col1, row1, press ? 'M' : 'm');
    Send(report);
}

void PtyTerminal::Click(int col1, int row1, int button) {
    SendMouse(button, col1, row1, true);
    SendMouse(button, col1, row1, false);
}

void PtyTerminal::Resize(int rows, int cols) {
    if (!vt_) return;
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

bool PtyTerminal::Modes(termios* modes) const {
    return master_ >= 0 && tcgetattr(master_, modes) == 0;
}

void PtyTerminal::Signal(int sig) {
    if (Running()) kill(pid_, sig);
}

bool PtyTerminal::WaitQuiet(int quietMs, int limitMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    auto lastOutput = Clock::now();
    for (;;) {
        if (eof_ || master_ < 0) return true;
        auto now = Clock::now();
        auto sinceOutput =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - lastOutput).count();
        if (sinceOutput >= quietMs) return true;
        if (now >= deadline) return false;
        int wait = std::min(static_cast<int>(quietMs - sinceOutput), MsLeft(deadline));
        if (Pump(std::max(wait, 1))) lastOutput = Clock::now();
    }
}

std::string PtyTerminal::ScreenForMessage() const {
    // Row numbers, because tests name places by them; trailing blanks go,
    // because 25 lines of 80 mostly empty columns bury what matters.
    std::string text;
    char label[16];
    for (int row = 1; row <= rows_; ++row) {
        std::string line = Row(row);
        line.erase(line.find_last_not_of(' ') + 1);
        std::snprintf(label, sizeof label, "\n%2d|", row);
        text += label;
        text += line;
    }
    return text;
}

::testing::AssertionResult PtyTerminal::WaitFor(const std::function<bool()>& pred, int limitMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    // Output already waiting counts before the first check, so a screen the
    // program drew before the call is seen without a round of polling.
    Pump(0);
    for (;;) {
        if (pred()) return ::testing::AssertionSuccess();
        if (eof_ || master_ < 0) {
            return ::testing::AssertionFailure()
                   << "the program's output ended first; the screen:" << ScreenForMessage();
        }
        if (Clock::now() >= deadline) {
            return ::testing::AssertionFailure()
                   << "not within " << limitMs << " ms; the screen:" << ScreenForMessage();
        }
        Pump(std::max(MsLeft(deadline), 1));
    }
}

::testing::AssertionResult PtyTerminal::WaitForText(std::string_view utf8, int limitMs) {
    auto result = WaitFor([&] { return ScreenHas(utf8); }, limitMs);
    if (!result) {
        return ::testing::AssertionFailure()
               << "no \"" << utf8 << "\" on the screen: " << result.message();
    }
    return result;
}

int PtyTerminal::WaitExit(int limitMs) {
    if (pid_ <= 0) return -1;
    auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    auto lastOutput = Clock::now();
    for (;;) {
        if (Pump(std::max(std::min(MsLeft(deadline), 10), 1))) lastOutput = Clock::now();
        Reap(false);
        if (reaped_ && eof_) break;
        // A grandchild may keep the terminal open after the program ends; its
        // output is not waited for past a short quiet spell.
        if (reaped_ && Clock::now() - lastOutput > std::chrono::milliseconds(100)) break;
        if (Clock::now() >= deadline) return reaped_ ? exitStatus_ : -1;
    }
    return exitStatus_;
}

Cell PtyTerminal::CellAt(int col1, int row1) const {
    Cell cell;
    if (!screen_ || col1 < 1 || col1 > cols_ || row1 < 1 || row1 > rows_) {
        ADD_FAILURE() << "PtyTerminal::CellAt(" << col1 << ", " << row1 << ") is off the screen";
        return cell;
    }
    VTermScreenCell vc{};
    vterm_screen_get_cell(screen_, VTermPos{row1 - 1, col1 - 1}, &vc);
    if (vc.chars[0] == kWideTail) {
        cell.ch = 0;
        cell.utf8.clear();
    } else if (vc.chars[0] != 0) {
        cell.ch = vc.chars[0];
        cell.utf8.clear();
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i]; ++i)
            AppendUtf8(cell.utf8, vc.chars[i]);
    }

    // The default flags are tested first: a default colour may also carry
    // the indexed type, with an index that means nothing.
    auto convert = [&](VTermColor c, bool isDefault, int defaultIndex, int& pc,
                       std::uint32_t& rgb) {
        if (isDefault) {
            pc = defaultIndex;
        } else if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) {
            pc = SwapRedBlue(c.indexed.idx);
        } else {
            pc = -1;
            vterm_screen_convert_color_to_rgb(screen_, &c);
            rgb = (std::uint32_t{c.rgb.red} << 16) | (std::uint32_t{c.rgb.green} << 8) | c.rgb.blue;
        }
    };
    cell.fgDefault = VTERM_COLOR_IS_DEFAULT_FG(&vc.fg);
    cell.bgDefault = VTERM_COLOR_IS_DEFAULT_BG(&vc.bg);
    convert(vc.fg, cell.fgDefault, 7, cell.fg, cell.fgRgb);
    convert(vc.bg, cell.bgDefault, 0, cell.bg, cell.bgRgb);

    cell.bold = vc.attrs.bold;
    cell.blink = vc.attrs.blink;
    cell.reverse = vc.attrs.reverse;
    cell.underline = vc.attrs.underline != VTERM_UNDERLINE_OFF;
    return cell;
}

std::uint8_t PtyTerminal::PcAttrAt(int col1, int row1) const {
    Cell c = CellAt(col1, row1);
    // The front end only ever sends the sixteen colours; any other colour is
    // a fault of its own, and no attribute byte would describe it honestly.
    if (c.fg < 0 || c.bg < 0) {
        ADD_FAILURE() << "PtyTerminal::PcAttrAt(" << col1 << ", " << row1
                      << "): not one of the sixteen colours (fg " << std::hex << c.fgRgb << ", bg "
                      << c.bgRgb << std::dec << ")";
    }
    int fg = c.fg & 0xF;
    int bg = c.bg & 0x7;
    return static_cast<std::uint8_t>(fg | bg << 4 | (c.blink ? 0x80 : 0));
}

std::string PtyTerminal::Text(int col1, int row1, int len) const {
    std::string text;
    if (!screen_ || row1 < 1 || row1 > rows_ || col1 < 1 || len < 0) {
        ADD_FAILURE() << "PtyTerminal::Text(" << col1 << ", " << row1 << ", " << len
                      << ") is off the screen";
        return text;
    }
    for (int col = col1; col < col1 + len && col <= cols_; ++col) text += CellAt(col, row1).utf8;
    return text;
}

std::string PtyTerminal::Row(int row1) const {
    return Text(1, row1, cols_);
}

std::string PtyTerminal::Screen() const {
    std::string text;
    if (!screen_) return text;
    for (int row = 1; row <= rows_; ++row) {
        if (row > 1) text += '\n';
        text += Row(row);
    }
    return text;
}

CursorPos PtyTerminal::Cursor() const {
    if (!vt_) return {};
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.col + 1, pos.row + 1};
}

}  // namespace kestral::e2e
