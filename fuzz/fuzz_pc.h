// A virtual PC for the fuzz targets that drive the core in-process: a
// virtual clock, keys handed in whenever the program waits, and a bounded
// number of services so that a loop which never ends stops the run instead
// of hanging it. The one place the targets reach into the host platform.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/input.h"
#include "console/screen.h"
#include "fuzz/fuzz_check.h"
#include "platform/host/vpc/bios_keys.h"
#include "platform/host/vpc/machine.h"
#include "tests/support/virtual_pc.h"
#include "text/text.h"

class FuzzFrontEnd : public FrontEnd {
  public:
    void Poll(Machine& machine, PollKind kind) override {
        if (++services > serviceLimit) {
            hung = true;
            machine.Halt(StopKind::ScriptFailed, 65);
        }
        if (kind == PollKind::Busy) return;
        now += 5;
        if (keys.empty() || ++idlePolls < 2) {
            // Nobody is left to press a key: the run is over.
            if (keys.empty() && ++starved > 200) machine.Halt(StopKind::ScriptFailed, 65);
            return;
        }
        idlePolls = 0;
        machine.PushKey(keys.front());
        keys.erase(keys.begin());
    }
    void Sleep(Machine& machine, uint32_t milliseconds) override {
        now += milliseconds;
        if (++services > serviceLimit) {
            hung = true;
            machine.Halt(StopKind::ScriptFailed, 65);
        }
    }
    uint64_t NowMs() const override { return now; }
    void Finish(Machine&, const MachineStop&) override {}

    uint64_t now = 0;
    uint64_t services = 0;
    uint64_t serviceLimit = 200000;
    bool hung = false;
    int idlePolls = 0;
    int starved = 0;
    std::vector<uint16_t> keys;
};

using FuzzPc = BasicVirtualPc<FuzzFrontEnd>;

// A fuzz byte as a keystroke: mostly the editing and exit keys a person
// presses, the rest printable characters.
inline uint16_t FuzzKey(uint8_t byte) {
    static const char* const names[] = {
        "Enter", "Esc",    "Tab",       "Shift-Tab", "Backspace",  "Left",      "Right",
        "Home",  "End",    "Ins",       "Del",       "Up",         "Down",      "PgUp",
        "PgDn",  "F1",     "F10",       "Ctrl-Left", "Ctrl-Right", "Ctrl-Home", "Ctrl-End",
        "Space", "Alt-F1", "Ctrl-PgUp", "Ctrl-PgDn", "F4",         "Shift-F1",
    };
    constexpr uint8_t named = sizeof names / sizeof names[0];
    if (byte < 0x20 && byte < named) {
        uint16_t word = 0;
        BiosWordForName(names[byte], &word);
        return word;
    }
    return BiosWordForChar(byte < 0x20 ? static_cast<uint8_t>(byte + 0x40) : byte);
}
