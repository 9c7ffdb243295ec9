#include "platform/host/frontend/terminal/terminal_front_end.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/host/frontend/terminal/tty.h"

TerminalFrontEnd::TerminalFrontEnd() : start_(std::chrono::steady_clock::now()) {}

void TerminalFrontEnd::Start() {
    tty::Enter(renderer_.EnterSequence(), renderer_.LeaveSequence());
}

uint64_t TerminalFrontEnd::NowMs() const {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start_)
                                     .count());
}

void TerminalFrontEnd::Render(Machine& machine) {
    out_.clear();
    renderer_.Render(machine.Screen, &out_);
    if (!out_.empty()) tty::WriteAll(out_);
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

void TerminalFrontEnd::ReadInput(Machine& machine, int timeoutMs) {
    int pending = decoder_.PendingTimeoutMs(static_cast<uint32_t>(NowMs()));
    if (pending >= 0 && (timeoutMs < 0 || pending < timeoutMs)) timeoutMs = pending;
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&pfd, 1, timeoutMs);
    if (ready > 0) {
        uint8_t buffer[4096];
        ssize_t n;
        bool any = false;
        // In raw mode with no minimum count a read of 0 means "nothing more
        // now"; a terminal that went away says so by POLLHUP.
        while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
            decoder_.Feed(buffer, static_cast<size_t>(n), static_cast<uint32_t>(NowMs()));
            any = true;
        }
        if (!any && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)))
            machine.RequestSignalStop(SIGHUP);
    }
    decoder_.Tick(static_cast<uint32_t>(NowMs()));
    TerminalInput input;
    while (decoder_.Next(&input)) Apply(machine, input);
    ApplyMouseButtons(machine);
    if (int sig = tty::PendingSignal()) machine.RequestSignalStop(sig);
    if (tty::Resized()) renderer_.Invalidate();
}

void TerminalFrontEnd::Poll(Machine& machine, PollKind kind) {
    // The program looked for input and found none: what the user does next
    // answers the screen it shows now.
    if (recorder_ && (kind == PollKind::IdleHint || kind == PollKind::EmptyInput) &&
        !machine.KeyQueued() && machine.Mouse.Buttons == 0 && buttons_.empty())
        recorder_->Waiting(machine.Screen);
    if (kind == PollKind::IdleHint) {
        Render(machine);
        ReadInput(machine, IdleWaitMs);
        return;
    }
    if (NowMs() - lastRender_ >= BusyRenderMs) Render(machine);
    ReadInput(machine, 0);
}

void TerminalFrontEnd::Sleep(Machine& machine, uint32_t milliseconds) {
    Render(machine);
    uint64_t until = NowMs() + milliseconds;
    // Keys typed during a pause wait in the keyboard buffer, as on a PC.
    for (uint64_t now = NowMs(); now < until; now = NowMs())
        ReadInput(machine, static_cast<int>(until - now));
}

void TerminalFrontEnd::Finish(Machine& machine, const MachineStop&) {
    Render(machine);
    tty::Leave();
}
