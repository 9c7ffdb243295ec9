// A program started on a pseudo-terminal of its own, 80 by 25 as the
// installer gives its children, and its output read to the end in large
// blocks and thrown away: the fastest reader a terminal can have.
#pragma once

#include <pty.h>
#include <unistd.h>

#include <cerrno>

// The child's process id (-1 when forkpty failed); its terminal's master
// side in *master. A program that cannot be run ends with 127.
inline pid_t StartOnPty(const char* path, char* const argv[], int* master) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_t pid = forkpty(master, nullptr, nullptr, &size);
    if (pid == 0) {
        execv(path, argv);
        _exit(127);
    }
    return pid;
}

// Reads until the last holder of the terminal's other side has closed it
// (EIO), then closes the master side.
inline void ReadToEnd(int master) {
    static char buffer[65536];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(master);
}
