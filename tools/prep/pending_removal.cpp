#include "tools/prep/pending_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestral::prep {
namespace {

constexpr size_t EndingSignalCount = sizeof EndingSignals / sizeof EndingSignals[0];

// The pending name for the handler, which may only read plain memory: set
// and cleared with the signals held.
char PendingName[4096];
volatile sig_atomic_t PendingKind = 0;  // 0 none, 1 a file, 2 a folder

sigset_t EndingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : EndingSignals) sigaddset(&set, s);
    return set;
}

// Removes `name` below the open folder `parent`, and all below it, with
// calls a signal handler may make: no allocation, no stdio. The staging
// folder is two levels deep; the bound keeps a planted deep tree from
// exhausting the stack.
void RemoveBelow(int parent, const char* name, int depth) {
    if (unlinkat(parent, name, 0) == 0 || errno == ENOENT) return;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // A folder read while its entries go may skip one: read it again
    // until a pass finds nothing left.
    for (int pass = 0; pass < 4 && depth < 16; ++pass) {
        alignas(8) char buffer[4096];
        bool removed = false;
        lseek(fd, 0, SEEK_SET);
        for (ssize_t n; (n = getdents64(fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                auto* entry = reinterpret_cast<struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* child = entry->d_name;
                if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0) continue;
                RemoveBelow(fd, child, depth + 1);
                removed = true;
            }
        }
        if (!removed) break;
    }
    close(fd);
    unlinkat(parent, name, AT_REMOVEDIR);
}

extern "C" void RemovePendingAndEnd(int signalNumber) {
    if (PendingKind == 1) unlink(PendingName);
    if (PendingKind == 2) RemoveBelow(AT_FDCWD, PendingName, 0);
    PendingKind = 0;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    // Delivered with the default action once the handler returns, so the
    // parent sees the tool ended by the signal.
    raise(signalNumber);
}

}  // namespace

SignalsHeld::SignalsHeld() {
    sigset_t set = EndingSet();
    sigprocmask(SIG_BLOCK, &set, &before_);
}

SignalsHeld::~SignalsHeld() {
    sigprocmask(SIG_SETMASK, &before_, nullptr);
}

SignalCleanup::SignalCleanup() {
    struct sigaction handler {};
    handler.sa_handler = RemovePendingAndEnd;
    handler.sa_mask = EndingSet();
    for (size_t i = 0; i < EndingSignalCount; ++i) {
        sigaction(EndingSignals[i], nullptr, &before_[i]);
        if (before_[i].sa_handler != SIG_IGN) sigaction(EndingSignals[i], &handler, nullptr);
    }
}

SignalCleanup::~SignalCleanup() {
    for (size_t i = 0; i < EndingSignalCount; ++i)
        sigaction(EndingSignals[i], &before_[i], nullptr);
}

bool SetPending(const std::filesystem::path& path, bool folder) {
    const std::string& name = path.native();
    if (name.size() >= sizeof PendingName) return false;
    std::memcpy(PendingName, name.c_str(), name.size() + 1);
    PendingKind = folder ? 2 : 1;
    return true;
}

void ClearPending() {
    PendingKind = 0;
}

void StopPoint(std::string_view step) {
    const char* at = std::getenv("KESTRAL_PREP_STOP_AT");
    if (at != nullptr && step == at) raise(SIGSTOP);
}

}  // namespace kestral::prep
