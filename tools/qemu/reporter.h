// What the PC's reporter (pc/reporter.S) says through the debug port, and
// when a script may act on it: pure, the time passed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ReporterEvent {
    enum Kind {
        Booted,
        Empty,
        Waiting,
        ScreenChanged,
        KeyTaken,
        Paused,
        DriveLooked,
        Started,
        Returned,
        ReturnWord
    } Kind;
    // Started, Returned, ReturnWord: how many programs deep the caller runs
    // (the kernel 0, the shell it starts 1, ...).
    uint8_t Depth = 0;
    // ReturnWord: exit code in the low byte, termination type in the high.
    uint16_t Word = 0;
};

// Bytes in, events out; a report cut between two reads is kept.
class ReporterDecoder {
  public:
    void Feed(const uint8_t* bytes, size_t count, std::vector<ReporterEvent>* out);

  private:
    uint8_t pending_ = 0;  // 'S' or 'x' whose operands are still to come
    uint8_t operands_[3] = {};
    size_t have_ = 0;
};

// Whether the program waits for input, as the other homes decide it: the
// reporter says so (a read found no key, or 40 tests in a row found none
// with nothing else between, as DOSBox's feeder counts them), or it has
// tested the keyboard and found nothing for SettleMs with nothing else
// between (no screen change, no key taken, no pause), or it keeps pausing
// and looking with the screen standing still for QuietMs. After keys are
// typed nothing counts until the program has taken the last of them.
class InputReadiness {
  public:
    static constexpr uint64_t SettleMs = 100;
    static constexpr uint64_t QuietMs = 5000;
    // Keys the program never takes (it ended, or ignores the keyboard) stop
    // holding the script back after this long.
    static constexpr uint64_t KeyFenceMs = 3000;

    void Observe(const ReporterEvent& event, uint64_t nowMs);
    // While a program started by the one typed at the prompt runs (the
    // installer's copy, archive or erase), nothing waits for the script: a
    // child's own looks at the keyboard are not the installer's, as on
    // the host.
    // An input action: keys (the last arriving at `lastKeyAtMs`), or another
    // input (a diskette, a break) when `keys` is false.
    void InputGiven(bool keys, uint64_t nowMs, uint64_t lastKeyAtMs);
    bool Ready(uint64_t nowMs) const;
    // Whether a diskette may go in: ready, or the program pauses with the
    // screen standing still. A diskette put in early is not lost as a key
    // typed ahead is (to the flush of the next question): it is there when
    // the prompt first looks, after its first pause, as when a person puts
    // it in as soon as the prompt shows.
    bool ReadyForDiskette(uint64_t nowMs) const;
    // Keys typed are still to be taken: the screen does not show them yet.
    bool KeysPending(uint64_t nowMs) const;
    bool ChildRunning() const;
    // How long the program has been ready; 0 when it is not.
    uint64_t ReadyForMs(uint64_t nowMs) const;

  private:
    bool fence_ = false;
    uint64_t fenceSince_ = 0;
    uint64_t lastKeyAt_ = 0;
    // Programs running, the kernel's shell 1, what is typed at its prompt
    // 2: above that a child runs.
    static constexpr int TypedLevel = 2;
    int running_ = 0;
    bool said_ = false;  // the reporter said the program waits
    uint64_t saidAt_ = 0;
    bool settling_ = false;
    uint64_t settledSince_ = 0;
    uint64_t quietSince_ = 0;
    int emptiesSinceQuiet_ = 0;
    uint64_t lastEmpty_ = 0;
    // Since the quiet began: the program paused, and looked at a diskette
    // drive (the last time at lastLook_).
    bool pausedSinceQuiet_ = false;
    bool lookedSinceQuiet_ = false;
    uint64_t lastLook_ = 0;
    void Quiet(uint64_t now);
    bool WaitsForDiskette() const;
};
