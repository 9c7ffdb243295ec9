/*
 * Models the screen, keyboard queue, mouse, speaker and end of program of the virtual PC, on state
 * kept in one Machine object. The program's calls that may wait or poll go through Service or
 * Sleep, which hand control to the front end and then act on a break or signal it left pending.
 * Either can therefore leave by the MachineStop that Halt throws, so code after such a call may
 * not run. InstallMachine has to come before the first TheMachine, which dereferences the pointer
 * unchecked.
 */
#include "platform/host/vpc/machine.h"

#include "platform/shared/exit_chain.h"
#include "platform/shared/teletype.h"

#include <cstdio>
#include <cstring>

namespace {
Machine* current = nullptr;
}

Machine& TheMachine() {
    return *current;
}
void InstallMachine(Machine* machine) {
    current = machine;
}

Machine::Machine(MachineSettings settings) : settings_(std::move(settings)) {
    ClearScreen();
    TextAttr = 0x07;
}

// --------------------------------------------------------------- video

void Machine::ScrollUp() {
    // Source and target overlap by all but one row, which memmove allows and memcpy does not.
    std::memmove(&Screen.Cells[0][0], &Screen.Cells[1][0],
                 sizeof(ScreenCell) * ScreenImage::Columns * (ScreenImage::Rows - 1));
    for (auto& cell : Screen.Cells[ScreenImage::Rows - 1]) cell = ScreenCell{' ', TextAttr};
}

void Machine::ClearScreen() {
    ScreenBeforeClear = Screen;
    for (auto& row : Screen.Cells)
        for (auto& cell : row) cell = ScreenCell{' ', TextAttr};
    Screen.CursorRow = 0;
    Screen.CursorColumn = 0;
    ScreenAfterClear = Screen;
}

void Machine::ClearToEndOfRow() {
    for (int c = Screen.CursorColumn; c < ScreenImage::Columns; ++c)
        Screen.Cells[Screen.CursorRow][c] = ScreenCell{' ', TextAttr};
}

void Machine::WriteTeletype(uint8_t c) {
    struct Page {
        Machine& M;
        void Bell() {
            // Sleep may throw for a pending break and skip SpeakerOff here; Halt then silences the
            // tone and logs it.
            M.SpeakerOn(800);
            M.Sleep(100);
            M.SpeakerOff();
        }
        void Put(uint8_t ch) {
            M.Screen.Cells[M.Screen.CursorRow][M.Screen.CursorColumn] = ScreenCell{ch, M.TextAttr};
        }
        void ScrollUp() { M.ScrollUp(); }
    } page{*this};
    Teletype(page, c, Screen.CursorRow, Screen.CursorColumn);
}

// ------------------------------------------------------------ keyboard

void Machine::PushKey(uint16_t biosWord) {
    keys_.push_back(biosWord);
    ++keyChanges_;
    char word[8];
    std::snprintf(word, sizeof word, "%04X", biosWord);
    log_.Add(std::string("key ") + word);
}

bool Machine::KeyWaiting() {
    // The poll may push a key, so the queue is looked at again afterwards instead of reusing the
    // first answer.
    Service(keys_.empty() ? PollKind::EmptyInput : PollKind::Busy);
    return !keys_.empty();
}

// The queue must not be empty: call KeyWaiting, KeyQueued or WaitForKey first.
uint16_t Machine::PopKey() {
    uint16_t word = keys_.front();
    keys_.pop_front();
    ++keyChanges_;
    return word;
}

void Machine::WaitForKey() {
    while (!KeyWaiting()) Idle();
}

void Machine::MoveMouseCells(int columns, int rows) {
    // The range is 640 by 200 units: from X 636, one column right gives 644, held at 639.
    Mouse.X = std::max(0, std::min(639, Mouse.X + 8 * columns));
    Mouse.Y = std::max(0, std::min(199, Mouse.Y + 8 * rows));
}

// ------------------------------------------------------ timer, speaker

uint64_t Machine::NowMs() const {
    return frontEnd_ ? frontEnd_->NowMs() : 0;
}

void Machine::Sleep(uint32_t milliseconds) {
    if (frontEnd_ && !ended_) frontEnd_->Sleep(*this, milliseconds);
    ActOnPending();
}

void Machine::SpeakerOn(uint16_t hertz) {
    if (speakerHertz_ != 0) SpeakerOff();
    // Zero in speakerHertz_ means silence, so a request for 0 Hz is kept as 1 and still gets its
    // log line.
    speakerHertz_ = hertz == 0 ? 1 : hertz;
    speakerSince_ = NowMs();
}

void Machine::SpeakerOff() {
    if (speakerHertz_ == 0) return;
    log_.Add("tone " + std::to_string(speakerHertz_) + " " +
             std::to_string(NowMs() - speakerSince_));
    speakerHertz_ = 0;
}

void Machine::Idle() {
    Service(PollKind::IdleHint);
}

// ------------------------------------------------- the end of the program

void Machine::Service(PollKind kind) {
    // Front ends may call back into the machine; one visit at a time.
    if (inService_ || ended_) return;
    inService_ = true;
    if (frontEnd_) frontEnd_->Poll(*this, kind);
    // Cleared before ActOnPending, so exit procedures run from Halt can poll the front end again.
    inService_ = false;
    ActOnPending();
}

void Machine::ActOnPending() {
    if (signalPending_) {
        int sig = signalPending_;
        // Cleared before Halt, whose exit procedures may come back here through Service or Sleep.
        // A signal goes before a break; SIGTERM, 15, gives code 143.
        signalPending_ = 0;
        Halt(StopKind::Signal, 128 + sig);
    }
    if (breakPending_) {
        breakPending_ = false;
        Halt(StopKind::Break, 255);
    }
}

void Machine::RunExitProcedures() {
    RunExitChain(ExitProc);
}

void Machine::Halt(StopKind kind, int code) {
    if (!ended_) {
        // A child still running ends first: nothing of it may outlive the
        // program or write on after the terminal is given back.
        if (EndChild) {
            // Moved out and cleared before the call, so a nested Halt cannot end the child twice.
            std::function<void()> end = std::move(EndChild);
            EndChild = nullptr;
            end();
        }
        SpeakerOff();
        // A restart leaves as the reset jump does: nothing runs after it.
        if (kind != StopKind::Restart) RunExitProcedures();
        // Set only after the exit procedures, which still need a front end that polls and sleeps.
        ended_ = true;
    }
    throw MachineStop{kind, code};
}
