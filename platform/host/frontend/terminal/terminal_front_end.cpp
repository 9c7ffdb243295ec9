#include "platform/host/frontend/terminal/terminal_front_end.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "platform/host/common/end_deadline.h"
#include "platform/host/frontend/terminal/tty.h"

TerminalFrontEnd::TerminalFrontEnd() : start_(std::chrono::steady_clock::now()) {}

const char* const TerminalFrontEnd::HostKeysHint = "Ctrl-F4: next diskette  Ctrl-C: Break";

void TerminalFrontEnd::Start() {
    // The window title is pushed on the terminal's stack and popped again
    // on the way out, so the user's own title comes back.
    tty::Enter(renderer_.EnterSequence() + "\x1b[22;2t", "\x1b[23;2t" + renderer_.LeaveSequence());
    CheckSize();
}

uint64_t TerminalFrontEnd::NowMs() const {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start_)
                                     .count());
}

void TerminalFrontEnd::CheckSize() {
    int columns = 80;
    int rows = 25;
    if (!tty::Size(&columns, &rows)) return;
    columns_ = columns;
    rows_ = rows;
    tooSmall_ = columns < ScreenImage::Columns || rows < ScreenImage::Rows;
    noticeShown_ = false;
    // What the terminal showed may have moved or been cut: all is drawn anew.
    renderer_.Invalidate();
    statusShown_.clear();
    titleShown_.clear();
    out_ += "\x1b[0m\x1b[2J";
}

std::string TerminalFrontEnd::HintText(Machine& machine, bool waiting) const {
    std::string text;
    DosDrives& drives = machine.Drives();
    bool diskette = false;
    for (int d = 1; d <= 26; ++d) {
        if (!drives.Mapped(d) || !drives.Drive(d).Diskette) continue;
        const DosDrive& drive = drives.Drive(d);
        diskette = true;
        if (!text.empty()) text += "  ";
        text += static_cast<char>('A' + d - 1);
        text += ": ";
        int count = static_cast<int>(drive.Media.size());
        if (drive.Inserted < 0 || drive.Media[static_cast<size_t>(drive.Inserted)].empty()) {
            text += "(empty)";
        } else {
            size_t at = static_cast<size_t>(drive.Inserted);
            text += at < drive.Shown.size() && !drive.Shown[at].empty() ? drive.Shown[at]
                                                                        : drive.Media[at];
            if (count > 1)
                text += " (" + std::to_string(drive.Inserted + 1) + " of " + std::to_string(count) +
                        ")";
        }
    }
    bool forDiskette = waiting && diskette && disketteWait_;
    if (!text.empty()) text += "  |  ";
    text += forDiskette ? HostKeysHint : "Ctrl-C: Break";
    return text;
}

void TerminalFrontEnd::AppendHints(Machine& machine, bool waiting) {
    std::string hint = HintText(machine, waiting);
    // Host paths may hold anything; no byte of them may act on the terminal.
    for (char& c : hint)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    if (rows_ > ScreenImage::Rows) {
        // The line under the PC's screen, the pen and the cursor kept as
        // they were (DECSC/DECRC), so the renderer's idea of them holds.
        std::string line = hint;
        size_t width = static_cast<size_t>(columns_);
        if (line.size() > width) {
            // The end tells most (the diskette's own folder); it is cut at
            // a character, not inside one.
            size_t from = line.size() - (width - 3);
            while (from < line.size() && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80)
                ++from;
            line = "..." + line.substr(from);
        }
        line.resize(width, ' ');
        if (line == statusShown_) return;
        statusShown_ = line;
        out_ +=
            "\x1b"
            "7\x1b[26;1H\x1b[0;7m";
        out_ += line;
        out_ +=
            "\x1b"
            "8";
    } else if (rows_ == ScreenImage::Rows) {
        std::string title = "kestral-install  " + hint;
        if (title == titleShown_) return;
        titleShown_ = title;
        out_ += "\x1b]2;" + title + "\x07";
    }
}

void TerminalFrontEnd::Render(Machine& machine) {
    if (tooSmall_) {
        if (!noticeShown_) {
            out_ += "\x1b[0m\x1b[2J\x1b[H\x1b[?25l";
            out_ += "The terminal is " + std::to_string(columns_) + " x " + std::to_string(rows_) +
                    ".\r\nThe PC's screen needs 80 x 25:\r\nmake the window larger to "
                    "go on.";
            noticeShown_ = true;
        }
    } else {
        renderer_.Render(machine.Screen, &out_);
        drawn_ = machine.Screen;
        AppendHints(machine, waiting_);
    }
    if (!out_.empty()) tty::WriteAll(out_);
    out_.clear();
    lastRender_ = NowMs();
}

void TerminalFrontEnd::Apply(Machine& machine, const TerminalInput& input) {
    switch (input.Kind) {
        case InputKind::Key:
            machine.PushKey(input.BiosWord);
            if (recorder_) recorder_->Key(input.BiosWord);
            break;
        case InputKind::CtrlBreak:
            machine.RequestBreak();
            if (recorder_) recorder_->Break();
            break;
        case InputKind::NextDiskette: {
            // The first diskette drive takes its next diskette; the last
            // one wraps round to the first.
            DosDrives& drives = machine.Drives();
            for (int d = 1; d <= 26; ++d) {
                if (!drives.Mapped(d) || !drives.Drive(d).Diskette) continue;
                int count = static_cast<int>(drives.Drive(d).Media.size());
                int next = drives.Drive(d).Inserted + 1;
                if (next >= count) next = 0;
                drives.InsertDiskette(d, next + 1);
                if (recorder_) recorder_->Insert(d, next + 1);
                machine.Log().Add("insert " + std::string(1, static_cast<char>('A' + d - 1)) + " " +
                                  std::to_string(next + 1));
                break;
            }
            break;
        }
        case InputKind::Mouse:
            // The terminal reports where its pointer is; the PC's mouse only
            // learns how far it moved.
            if (mouseColumn_ != 0) {
                machine.MoveMouseCells(input.Column - mouseColumn_, input.Row - mouseRow_);
                if (recorder_) recorder_->Move(input.Column - mouseColumn_, input.Row - mouseRow_);
            }
            mouseColumn_ = input.Column;
            mouseRow_ = input.Row;
            if (input.Buttons !=
                (buttons_.empty() ? machine.Mouse.Buttons : buttons_.back().Buttons))
                buttons_.push_back({input.Buttons, NowMs()});
            break;
        case InputKind::CursorReport:
            break;
    }
}

void TerminalFrontEnd::ApplyMouseButtons(Machine& machine) {
    while (!buttons_.empty()) {
        const ButtonChange next = buttons_.front();
        const uint16_t held = machine.Mouse.Buttons;
        bool joinsChord = held != 0 && next.Buttons != held && (next.Buttons & held) == held &&
                          next.At - firstPressAt_ < ChordMs;
        if (!joinsChord && NowMs() - buttonsChangedAt_ < ButtonHoldMs) return;
        if (held == 0) firstPressAt_ = next.At;
        machine.Mouse.Buttons = next.Buttons;
        if (recorder_) recorder_->Buttons(next.Buttons);
        buttons_.pop_front();
        buttonsChangedAt_ = NowMs();
    }
}

void TerminalFrontEnd::ReadInput(Machine& machine, int timeoutMs, pollfd* extra,
                                 size_t extraCount) {
    auto earlier = [&timeoutMs](int64_t ms) {
        int bounded = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(ms, 1 << 30)));
        if (timeoutMs < 0 || bounded < timeoutMs) timeoutMs = bounded;
    };
    int pending = decoder_.PendingTimeoutMs(static_cast<uint32_t>(NowMs()));
    if (pending >= 0) earlier(pending);
    if (!buttons_.empty())
        earlier(static_cast<int64_t>(buttonsChangedAt_ + ButtonHoldMs) -
                static_cast<int64_t>(NowMs()));
    pollfd fds[8];
    size_t count = 0;
    fds[count++] = pollfd{STDIN_FILENO, POLLIN, 0};
    int wake = tty::WakeFd();
    if (wake >= 0) fds[count++] = pollfd{wake, POLLIN, 0};
    size_t extraAt = count;
    for (size_t i = 0; i < extraCount && count < 8; ++i) {
        extra[i].revents = 0;
        fds[count++] = extra[i];
    }
    int ready = poll(fds, count, timeoutMs);
    lastLook_ = std::chrono::steady_clock::now();
    for (size_t i = 0; i < extraCount && extraAt + i < count; ++i)
        extra[i].revents = fds[extraAt + i].revents;
    if (ready > 0) {
        if (wake >= 0 && fds[1].revents) tty::DrainWake();
        if (fds[0].revents) {
            uint8_t buffer[4096];
            ssize_t n;
            bool any = false;
            // In raw mode with no minimum count a read of 0 means "nothing
            // more now"; a terminal that went away says so by POLLHUP.
            while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
                decoder_.Feed(buffer, static_cast<size_t>(n), static_cast<uint32_t>(NowMs()));
                any = true;
            }
            if (!any && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
                end_deadline::Arm(SIGHUP);
                machine.RequestSignalStop(SIGHUP);
            }
        }
    }
    decoder_.Tick(static_cast<uint32_t>(NowMs()));
    TerminalInput input;
    while (decoder_.Next(&input)) Apply(machine, input);
    ApplyMouseButtons(machine);
    if (int sig = tty::PendingSignal()) machine.RequestSignalStop(sig);
    if (tty::Resized()) CheckSize();
}

void TerminalFrontEnd::Poll(Machine& machine, PollKind kind) {
    if (machine.Looks != looksSeen_) {
        looksSeen_ = machine.Looks;
        DosDrives& drives = machine.Drives();
        disketteWait_ = machine.LookedDrive > 0 && drives.Mapped(machine.LookedDrive) &&
                        drives.Drive(machine.LookedDrive).Diskette;
    }
    // A diskette is waited for between pauses; a question waits for a key
    // alone, and work waits for nothing.
    if (kind == PollKind::Busy || kind == PollKind::IdleHint) disketteWait_ = false;
    // The program looked for input and found none: what the user does next
    // answers the screen it shows now.
    if (recorder_ && (kind == PollKind::IdleHint || kind == PollKind::EmptyInput) &&
        !machine.KeyQueued() && machine.Mouse.Buttons == 0 && buttons_.empty())
        recorder_->Waiting(machine.Screen);
    if (kind == PollKind::IdleHint) {
        waiting_ = true;
        Render(machine);
        // Nothing is timed in a wait for input: it sleeps until the
        // terminal has something, unless keys wait that the program has not
        // had the chance to take (one came while it looked at the mouse, or
        // it took one and more are queued), or it looks at a drive between
        // waits. Keys a program leaves queued while it waits for something
        // else (the diskette door) do not keep it awake.
        int timeout = -1;
        if (machine.KeyQueued() && machine.KeyChanges() != keyChangesSeen_) timeout = 0;
        keyChangesSeen_ = machine.KeyChanges();
        if (machine.LookPending) {
            machine.LookPending = false;
            if (timeout < 0) timeout = DriveLookWaitMs;
        }
        ReadInput(machine, timeout);
        return;
    }
    // Looks at the keyboard, the mouse or a drive between pauses are part
    // of a wait; only work ends it.
    if (kind == PollKind::Busy) waiting_ = false;
    if (NowMs() - lastRender_ >= BusyRenderMs) Render(machine);
    // A program that works calls many services a millisecond; the
    // terminal is looked at once in each, which is soon enough for a
    // Ctrl-Break and costs a busy program nothing. A wait always looks.
    auto now = std::chrono::steady_clock::now();
    if (now - lastLook_ < std::chrono::milliseconds(1)) return;
    ReadInput(machine, 0);
}

void TerminalFrontEnd::Sleep(Machine& machine, uint32_t milliseconds) {
    waiting_ = true;
    machine.LookPending = false;
    Render(machine);
    uint64_t until = NowMs() + milliseconds;
    // Keys typed during a pause wait in the keyboard buffer, as on a PC.
    for (uint64_t now = NowMs(); now < until; now = NowMs())
        ReadInput(machine, static_cast<int>(until - now));
}

bool TerminalFrontEnd::WaitWithChild(Machine& machine, pollfd* fds, size_t count, int timeoutMs) {
    // The child's output is drawn a frame at a time: a wait ends when the
    // next frame is due, if there is something new to show.
    uint64_t now = NowMs();
    if (now - lastRender_ >= BusyRenderMs) {
        Render(machine);
    } else if (!(machine.Screen == drawn_)) {
        int frame = static_cast<int>(lastRender_ + BusyRenderMs - now);
        if (timeoutMs < 0 || frame < timeoutMs) timeoutMs = frame;
    }
    ReadInput(machine, timeoutMs, fds, count);
    return true;
}

void TerminalFrontEnd::Finish(Machine& machine, const MachineStop&) {
    Render(machine);
    tty::Leave();
}
