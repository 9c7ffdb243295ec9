// The fastest reader a program's terminal output can have: runs PROGRAM on
// a pseudo-terminal of its own, 80 by 25 as the installer gives its
// children, reads it in large blocks to its end and throws the bytes away.
// The baseline of the progress-line benchmarks: /dev/null takes a write
// without waking anyone, which no terminal reader can match.
//
//   pty_reader PROGRAM [ARGUMENT...]
// Exits with the program's exit status, 127 when it could not be run.
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

#include "bench/pty_run.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pty_reader PROGRAM [ARGUMENT...]\n");
        return 64;
    }
    int master = -1;
    pid_t pid = StartOnPty(argv[1], argv + 1, &master);
    if (pid < 0) {
        std::perror("pty_reader: forkpty");
        return 71;
    }
    ReadToEnd(master);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
