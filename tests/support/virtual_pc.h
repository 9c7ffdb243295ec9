// A virtual PC for tests that drive the core in-process: a virtual clock,
// keys fed from the test, and a stop instead of a hang when the program
// waits for input nobody will give. The fuzz targets put a front end of
// their own in front of the same machine.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "console/input.h"
#include "console/screen.h"
#include "platform/host/vpc/machine.h"
#include "platform/host/vpc/screen_dump.h"
#include "text/text.h"

class TestFrontEnd : public FrontEnd {
  public:
    void Poll(Machine& machine, PollKind kind) override {
        if (kind == PollKind::Busy || kind == PollKind::ChildBusy) return;
        now += 5;
        idleMs += 5;
        if (onIdle) onIdle(machine, kind);
        if (idleMs > 60000) machine.Halt(StopKind::ScriptFailed, 65);
    }
    void Sleep(Machine& machine, uint32_t milliseconds) override {
        now += milliseconds;
        slept += milliseconds;
        if (onSleep) onSleep(machine);
    }
    uint64_t NowMs() const override { return now; }
    void Finish(Machine&, const MachineStop&) override {}

    uint64_t now = 0;
    uint64_t idleMs = 0;
    uint64_t slept = 0;
    // Called whenever the program finds no input; a wait loop says so with
    // PollKind::IdleHint.
    std::function<void(Machine&, PollKind)> onIdle;
    std::function<void(Machine&)> onSleep;
};

template <typename Front>
struct BasicVirtualPc {
    explicit BasicVirtualPc(MachineSettings settings = {}) : machine(std::move(settings)) {
        machine.AttachFrontEnd(&frontEnd);
        InstallMachine(&machine);
        // The console's globals as a program finds them before its
        // start-up: each test starts from a fresh machine.
        MousePresent = false;
        EnhancedKeyboard = false;
        InsertMode = false;
        LastMouseKey = 0;
        LastKey = 0;
        ExtendedKey = false;
    }
    ~BasicVirtualPc() { InstallMachine(nullptr); }
    BasicVirtualPc(const BasicVirtualPc&) = delete;
    BasicVirtualPc& operator=(const BasicVirtualPc&) = delete;

    // Runs part of the program; true when it ran to its end without the
    // machine stopping it.
    bool Run(const std::function<void()>& body, MachineStop* stop = nullptr) {
        try {
            body();
            return true;
        } catch (const MachineStop& s) {
            if (stop) *stop = s;
            return false;
        }
    }

    // Row r (1-based) as CP437 bytes.
    std::string Row(int r) const {
        std::string text;
        for (const auto& cell : machine.Screen.Cells[r - 1]) text += static_cast<char>(cell.Char);
        return text;
    }
    uint8_t Attr(int column, int row) const {
        return machine.Screen.Cells[row - 1][column - 1].Attr;
    }
    uint8_t Char(int column, int row) const {
        return machine.Screen.Cells[row - 1][column - 1].Char;
    }
    std::vector<std::string> Tones() const {
        std::vector<std::string> tones;
        for (const auto& e : machine.Log().Events())
            if (e.rfind("tone ", 0) == 0) tones.push_back(e);
        return tones;
    }

    Front frontEnd;
    Machine machine;
};

using VirtualPc = BasicVirtualPc<TestFrontEnd>;
