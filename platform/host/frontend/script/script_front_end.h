// Runs the program without a terminal: input comes from a script on a
// virtual clock, so a three-second pause costs no real time.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/host/frontend/script/script.h"
#include "platform/host/vpc/machine.h"

class ScriptFrontEnd : public FrontEnd {
  public:
    explicit ScriptFrontEnd(std::vector<ScriptAction> actions) : actions_(std::move(actions)) {}

    void Poll(Machine& machine, PollKind kind) override;
    void Sleep(Machine& machine, uint32_t milliseconds) override;
    uint64_t NowMs() const override { return now_; }
    void Finish(Machine& machine, const MachineStop& stop) override;

    bool Failed() const { return failed_; }
    // How long an expect waits for its text; 60 seconds unless a test
    // wants a hung child to fail sooner.
    void SetExpectLimitMs(uint32_t limit) { expectLimitMs_ = limit; }

    // Virtual time an empty poll costs, and how long the program must have
    // waited for input before the next action happens.
    static constexpr uint32_t IdleStepMs = 5;
    static constexpr uint32_t SettleMs = 100;
    static constexpr uint32_t ExpectLimitMs = 60000;
    static constexpr uint32_t RunOutMs = 2000;
    // A program that looks for input between pauses (a disk-swap prompt
    // looks at its drive every 3 seconds) is waiting too, once it has done
    // nothing else for this long; a shorter pause (the 2 seconds after the
    // transfer) is not.
    static constexpr uint32_t ProgramWaitingQuietMs = 5000;
    // A quiet child may be working, not waiting: the script runs out only
    // after this long of it.
    static constexpr uint32_t ChildRunOutMs = 120000;
    // While a child writes on, an expect looks at the screen this often.
    static constexpr uint32_t BusyLookMs = 10;

  private:
    using Clock = std::chrono::steady_clock;
    // The real milliseconds since the last turn of a running child (or its
    // last pause), 0 on its first: while a child runs the virtual clock
    // follows them.
    uint32_t RealStep();
    std::string LimitText() const;
    void Advance(Machine& machine, uint32_t milliseconds);
    // `ready`: the program has waited long enough for input actions.
    // `childBusy`: a child's turn while it writes, when an expect looks
    // only every BusyLookMs.
    void RunActions(Machine& machine, bool ready, bool childBusy);
    [[noreturn]] void Fail(Machine& machine, const std::string& why);
    // Puts into its drive the diskette the prompt on the screen asks for
    // (`action` an insert, asked): 1 when it did, 0 when that one is in
    // already, -1 with `*none` when no prompt asks. One asked for that the
    // drive lacks fails the run.
    int InsertAsked(Machine& machine, const ScriptAction& action, std::string* none);
    void Insert(Machine& machine, int drive, int diskette);

    std::vector<ScriptAction> actions_;
    size_t next_ = 0;
    uint64_t now_ = 0;
    uint64_t settled_ = 0;
    uint64_t quiet_ = 0;
    bool childQuiet_ = false;
    uint64_t actionSince_ = 0;
    bool actionStarted_ = false;
    uint64_t releaseAt_ = 0;
    // The screen an expect last looked at, and which action looked.
    ScreenImage looked_;
    size_t lookedFor_ = static_cast<size_t>(-1);
    uint64_t lookedAt_ = 0;
    bool failed_ = false;
    uint32_t expectLimitMs_ = ExpectLimitMs;
    Clock::time_point lastChildTurn_{};
    // The standing orders of `insert X asked always`, by drive.
    std::vector<ScriptAction> standing_;
};
