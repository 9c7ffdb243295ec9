// What a signal that ends kestral-prep takes away first: the temporary
// file or folder it is writing, which would otherwise stay behind at full
// size beside the user's files.
#pragma once

#include <signal.h>

#include <filesystem>
#include <string_view>

namespace kestral::prep {

// The signals that end the tool and can be caught. Each removes what is
// pending and then ends the tool by itself, as it would have without us.
// A file-size limit (SIGXFSZ) is not among them: main ignores it, so that
// a write past the limit fails as a full disk does and is reported.
constexpr int EndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Holds the ending signals back for a step the handler must not see half
// done, such as a rename and the forgetting of the old name.
class SignalsHeld {
  public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t before_;
};

// The handlers, for as long as something may be pending; a signal the tool
// was started ignoring (nohup) stays ignored.
class SignalCleanup {
  public:
    SignalCleanup();
    ~SignalCleanup();
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

  private:
    struct sigaction before_[sizeof EndingSignals / sizeof EndingSignals[0]];
};

// Names the one file, or folder with all below it, that an ending signal
// removes; false when the name is too long to keep. Call with the signals
// held, in the same step that makes or renames it.
bool SetPending(const std::filesystem::path& path, bool folder);
void ClearPending();

// A test hook: KESTRAL_PREP_STOP_AT=STEP stops the tool (SIGSTOP) at that
// step, so that a test can signal it at a known moment.
void StopPoint(std::string_view step);

}  // namespace kestral::prep
