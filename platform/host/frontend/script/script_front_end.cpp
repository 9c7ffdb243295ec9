#include "platform/host/frontend/script/script_front_end.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/host/frontend/end_signals.h"
#include "platform/host/vpc/screen_dump.h"
#include "platform/host/vpc/screen_picture.h"

void ScriptFrontEnd::Advance(Machine& machine, uint32_t milliseconds) {
    now_ += milliseconds;
    // A click's buttons go up a moment after they went down, as a finger
    // lifts, whatever the program is doing.
    if (releaseAt_ && now_ >= releaseAt_) {
        machine.Mouse.Buttons = 0;
        releaseAt_ = 0;
    }
}

uint32_t ScriptFrontEnd::RealStep() {
    // A child runs in real time: a hung one must meet the script's limits
    // in the seconds they say, not in the virtual ones of 5 ms a poll. The
    // child's turns come every few milliseconds, a busy one's faster than
    // one a millisecond (so whole ones are taken and the rest kept); a gap
    // of a second is the one since an earlier child.
    Clock::time_point now = Clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastChildTurn_);
    if (ms.count() < 0 || ms.count() >= 1000) {
        lastChildTurn_ = now;
        return 0;
    }
    lastChildTurn_ += ms;
    return static_cast<uint32_t>(ms.count());
}

void ScriptFrontEnd::Poll(Machine& machine, PollKind kind) {
    if (int sig = end_signals::Pending()) machine.RequestSignalStop(sig);
    if (kind == PollKind::Busy) {
        settled_ = 0;
        quiet_ = 0;
        return;
    }
    if (kind == PollKind::ChildBusy) {
        // A child that writes on and on is not waiting for input, but what
        // it shows may be expected, and a limit may run out meanwhile.
        settled_ = 0;
        quiet_ = 0;
        Advance(machine, RealStep());
        RunActions(machine, false, true);
        return;
    }
    childQuiet_ = kind == PollKind::ChildQuiet;
    uint32_t step = childQuiet_ ? std::max(IdleStepMs, RealStep()) : IdleStepMs;
    Advance(machine, step);
    settled_ += step;
    quiet_ += step;
    // A look at the screen changes nothing: an expect is met as soon as
    // the program asks for input with the text shown. Input waits until the
    // program has been waiting a while.
    RunActions(machine, settled_ >= SettleMs || quiet_ >= ProgramWaitingQuietMs, false);
}

void ScriptFrontEnd::Sleep(Machine& machine, uint32_t milliseconds) {
    if (int sig = end_signals::Pending()) machine.RequestSignalStop(sig);
    // While a child runs the clock follows the real one, and a pause then
    // (the tone the hook sounds for the child's BEL) moves it only as far
    // as the real one has gone: a child ringing a thousand bells would
    // otherwise run a minute's limit out in milliseconds.
    if (machine.EndChild) milliseconds = RealStep();
    Advance(machine, milliseconds);
    // A program that pauses is not yet waiting for the user, unless it
    // keeps pausing and looking.
    settled_ = 0;
    quiet_ += milliseconds;
}

void ScriptFrontEnd::Insert(Machine& machine, int drive, int diskette) {
    machine.Drives().InsertDiskette(drive, diskette);
    machine.Log().Add("insert " + std::string(1, static_cast<char>('A' + drive - 1)) + " " +
                      std::to_string(diskette));
}

int ScriptFrontEnd::InsertAsked(Machine& machine, const ScriptAction& a, std::string* none) {
    int count = static_cast<int>(machine.Drives().Drive(a.Drive).Media.size());
    int diskette = 0;
    if (!AskedInsert(machine.Screen, a, count, &diskette, none)) {
        if (diskette > count) Fail(machine, *none);
        return -1;
    }
    if (machine.Drives().Drive(a.Drive).Inserted + 1 == diskette) return 0;
    Insert(machine, a.Drive, diskette);
    return 1;
}

void ScriptFrontEnd::RunActions(Machine& machine, bool ready, bool childBusy) {
    // A standing order acts as an input action does, once the program
    // waits at a prompt that asks for a diskette not yet in. The action
    // waiting stays, its time counted afresh: the program has moved on, and
    // an expect may wait through many diskettes.
    std::string none;
    for (const ScriptAction& order : standing_)
        if (ready && !machine.KeyQueued() && InsertAsked(machine, order, &none) > 0) {
            settled_ = 0;
            quiet_ = 0;
            actionStarted_ = false;
            return;
        }
    while (next_ < actions_.size()) {
        const ScriptAction& a = actions_[next_];
        // Looking, dumping and letting time pass never disturb the program.
        bool observes = a.Kind == ScriptAction::Expect || a.Kind == ScriptAction::Dump ||
                        a.Kind == ScriptAction::Wait;
        if (!ready && !observes) return;
        if (!actionStarted_) {
            actionStarted_ = true;
            actionSince_ = now_;
        }
        switch (a.Kind) {
            case ScriptAction::Key:
            case ScriptAction::Type:
                for (uint16_t word : a.Keys) machine.PushKey(word);
                break;
            case ScriptAction::Break:
                machine.RequestBreak();
                break;
            case ScriptAction::Click:
                machine.Mouse.Buttons = a.Buttons;
                releaseAt_ = now_ + 100;
                break;
            case ScriptAction::Move:
                machine.MoveMouseCells(a.Dx, a.Dy);
                break;
            case ScriptAction::Insert: {
                if (a.Always)
                    standing_.push_back(a);
                else if (a.Diskette != ScriptAction::Asked)
                    Insert(machine, a.Drive, a.Diskette);
                // A standing order may find no prompt yet; a single insert
                // is made for the prompt on the screen.
                if (a.Diskette == ScriptAction::Asked && InsertAsked(machine, a, &none) < 0 &&
                    !a.Always)
                    Fail(machine, none);
                break;
            }
            case ScriptAction::Wait:
                if (now_ - actionSince_ < a.Milliseconds) return;
                ++next_;
                actionStarted_ = false;
                continue;
            case ScriptAction::Expect: {
                // A screen already looked at for this text is not read again:
                // a program waiting polls many times between two changes.
                // Nor is one read while keys sent before are still queued:
                // the program may look at the mouse or a drive before it
                // takes them, and the screen does not show them yet.
                // A busy child changes the screen with every block it
                // writes; its turns look once in a while, and every other
                // poll (the child quiet, the program asking) at once.
                bool found = false;
                bool due = !childBusy || lookedFor_ != next_ || now_ - lookedAt_ >= BusyLookMs;
                if (due && !machine.KeyQueued() &&
                    (lookedFor_ != next_ || !(machine.Screen == looked_))) {
                    found = ScreenShowsText(machine.Screen, a.Text);
                    looked_ = machine.Screen;
                    lookedFor_ = next_;
                    lookedAt_ = now_;
                }
                if (found) {
                    ++next_;
                    actionStarted_ = false;
                    continue;
                }
                if (now_ - actionSince_ >= expectLimitMs_)
                    Fail(machine, "line " + std::to_string(a.Line) + ": expected \"" + a.Text +
                                      "\", not shown after " + LimitText());
                return;
            }
            case ScriptAction::Dump: {
                // The screen once the keys sent before are taken; a program
                // that never takes them is dumped as it stands in the end.
                if (machine.KeyQueued() && now_ - actionSince_ < ExpectLimitMs) return;
                // Only the text dump has a companion: the other pictures
                // carry their colours.
                std::string why;
                if (!WriteScreenPicture(
                        machine.Screen, a.Text,
                        PictureKindFor(a.Text) == PictureKind::Text ? a.Text + ".attrs" : "", &why))
                    Fail(machine, "line " + std::to_string(a.Line) + ": cannot write " + why);
                ++next_;
                actionStarted_ = false;
                continue;
            }
        }
        // An input action: the next one waits until the program is ready
        // again.
        ++next_;
        actionStarted_ = false;
        settled_ = 0;
        quiet_ = 0;
        return;
    }
    uint64_t runOut = childQuiet_ ? ChildRunOutMs : RunOutMs;
    if (ready && (settled_ >= runOut || quiet_ >= ProgramWaitingQuietMs + runOut))
        Fail(machine, "the script ran out while the program waits for input");
}

std::string ScriptFrontEnd::LimitText() const {
    if (expectLimitMs_ % 1000 == 0) return std::to_string(expectLimitMs_ / 1000) + " seconds";
    return std::to_string(expectLimitMs_) + " ms";
}

void ScriptFrontEnd::Fail(Machine& machine, const std::string& why) {
    failed_ = true;
    std::fprintf(stderr, "kestral-install: script failed: %s\n%s", why.c_str(),
                 ScreenText(machine.Screen).c_str());
    machine.Halt(StopKind::ScriptFailed, 65);
}

void ScriptFrontEnd::Finish(Machine& machine, const MachineStop& stop) {
    // A signal is no failure of the script: its status tells what ended it.
    if (failed_ || stop.Kind == StopKind::ScriptFailed || stop.Kind == StopKind::Signal) return;
    if (next_ < actions_.size() && actions_[next_].Kind == ScriptAction::Expect) {
        failed_ = true;
        std::fprintf(stderr,
                     "kestral-install: script failed: line %d: the program ended before "
                     "\"%s\" was shown\n%s",
                     actions_[next_].Line, actions_[next_].Text.c_str(),
                     ScreenText(machine.Screen).c_str());
    }
}
