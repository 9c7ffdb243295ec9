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
    uint64_t NowMs() const override;
    void Finish(Machine& machine, const MachineStop& stop) override;

    // The longest an idle program sleeps between looks at the terminal.
    static constexpr int IdleWaitMs = 50;
    // While the program is busy the screen is brought up to date this often.
    static constexpr uint64_t BusyRenderMs = 30;

  private:
    // Waits up to timeoutMs for input, then takes what came.
    void ReadInput(Machine& machine, int timeoutMs);
    void Apply(Machine& machine, const TerminalInput& input);
    void Render(Machine& machine);

    std::chrono::steady_clock::time_point start_;
    TerminalKeyDecoder decoder_;
    ScreenRenderer renderer_;
    std::string out_;
    uint64_t lastRender_ = 0;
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
