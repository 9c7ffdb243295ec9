#include "platform/host/common/end_deadline.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>

namespace end_deadline {
namespace {

volatile sig_atomic_t childGroup = 0;
volatile sig_atomic_t armedBy = 0;
bool enabled = false;

// Less than the second the end is promised in: the kill and the exit that
// follow take a little too.
constexpr suseconds_t DeadlineUs = 900000;

void OnDeadline(int) {
    pid_t group = static_cast<pid_t>(childGroup);
    if (group > 0) kill(-group, SIGKILL);
    _exit(128 + static_cast<int>(armedBy));
}

}  // namespace

void ChildGroup(pid_t group) {
    childGroup = static_cast<sig_atomic_t>(group);
}

void Enable() {
    enabled = true;
}

void Arm(int sig) {
    if (!enabled || armedBy != 0) return;
    armedBy = sig;
    struct sigaction deadline {};
    deadline.sa_handler = OnDeadline;
    sigfillset(&deadline.sa_mask);
    sigaction(SIGALRM, &deadline, nullptr);
    itimerval when{};
    when.it_value.tv_usec = DeadlineUs;
    setitimer(ITIMER_REAL, &when, nullptr);
}

}  // namespace end_deadline
