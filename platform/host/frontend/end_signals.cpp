#include "platform/host/frontend/end_signals.h"

#include <signal.h>

#include <csignal>
#include <initializer_list>

#include "platform/host/common/end_deadline.h"

namespace end_signals {
namespace {

volatile sig_atomic_t pending = 0;

void OnEndSignal(int sig) {
    pending = sig;
    if (sig == SIGHUP) end_deadline::Arm(sig);
}

}  // namespace

void Catch() {
    struct sigaction end {};
    end.sa_handler = OnEndSignal;
    sigemptyset(&end.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &end, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int Pending() {
    // Cleared only when set: a signal that lands between the look and a
    // clear would be lost.
    int sig = pending;
    if (sig != 0) pending = 0;
    return sig;
}

}  // namespace end_signals
