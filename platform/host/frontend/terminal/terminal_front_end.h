// The default front end: the virtual PC's screen drawn in the user's
// terminal, its keyboard and mouse fed from the terminal's bytes.
#pragma once

#include <chrono>
#include <deque>
#include <string>

#include "platform/host/frontend/script/recorder.h"
#include "platform/host/frontend/terminal/key_decoder.h"
#include "platform/host/frontend/terminal/renderer.h"
#include "platform/host/vpc/machine.h"

class TerminalFrontEnd : public FrontEnd {
  public:
    TerminalFrontEnd();
    // Takes the terminal: raw mode, alternate screen, mouse reports.
    void Start();
    // Writes down what the user does, for --record.
    void SetRecorder(SessionRecorder* recorder) { recorder_ = recorder; }

    void Poll(Machine& machine, PollKind kind) override;
    void Sleep(Machine& machine, uint32_t milliseconds) override;
    bool WaitWithChild(Machine& machine, pollfd* fds, size_t count, int timeoutMs) override;
    uint64_t NowMs() const override;
    void Finish(Machine& machine, const MachineStop& stop) override;

    // A program that looked at a drive before it went idle looks again
    // after at most this long: a drive that changed on the host is seen.
    static constexpr int DriveLookWaitMs = 1000;
    // The host's own keys, as --help and the hints name them.
    static const char* const HostKeysHint;
    // While the program is busy the screen is brought up to date this often.
    static constexpr uint64_t BusyRenderMs = 30;

  private:
    // Waits up to timeoutMs (-1: no limit) for input, a signal or one of
    // `extra`, then takes what came. The wait also ends when the key
    // decoder or a held mouse button has a deadline.
    void ReadInput(Machine& machine, int timeoutMs, pollfd* extra = nullptr, size_t extraCount = 0);
    // What the status line or the window title says: the drives, and the
    // host keys that apply now.
    std::string HintText(Machine& machine, bool waiting) const;
    // Checks the terminal's size: the PC's screen, or a notice when it is
    // too small for it.
    void CheckSize();
    void AppendHints(Machine& machine, bool waiting);
    void Apply(Machine& machine, const TerminalInput& input);
    void Render(Machine& machine);

    std::chrono::steady_clock::time_point start_;
    TerminalKeyDecoder decoder_;
    ScreenRenderer renderer_;
    std::string out_;
    uint64_t lastRender_ = 0;
    uint32_t keyChangesSeen_ = 0;
    std::chrono::steady_clock::time_point lastLook_{};
    int columns_ = 80;
    int rows_ = 25;
    bool tooSmall_ = false;
    bool noticeShown_ = false;
    std::string statusShown_;
    std::string titleShown_;
    bool waiting_ = false;
    // The program waits for a diskette: its last look was at a diskette
    // drive, and since then it has only paused, as a disk-swap prompt does
    // between its looks. Work, or a wait for a key alone (a question),
    // ends it; the hint follows this, never a clock.
    bool disketteWait_ = false;
    uint64_t looksSeen_ = 0;
    ScreenImage drawn_;  // the last screen rendered
    // Button changes wait here until the one before has been held for a
    // while: a click that a terminal reports as press and release in one
    // read must still be seen by the program's looks at the driver, its
    // 50 ms chord wait included.
    void ApplyMouseButtons(Machine& machine);
    static constexpr uint64_t ButtonHoldMs = 80;
    // A button pressed this soon after the first of those held joins them
    // at once: the program takes two buttons down within its 50 ms chord
    // wait as a chord, however the terminal spaced the two reports.
    static constexpr uint64_t ChordMs = 50;
    struct ButtonChange {
        uint8_t Buttons;
        uint64_t At;  // when the terminal's report was read
    };
    std::deque<ButtonChange> buttons_;
    uint64_t buttonsChangedAt_ = 0;
    uint64_t firstPressAt_ = 0;
    int mouseColumn_ = 0;
    int mouseRow_ = 0;
    SessionRecorder* recorder_ = nullptr;
};
