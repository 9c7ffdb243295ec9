// The fastest reader a program's terminal output can have: runs PROGRAM on
// a pseudo-terminal of its own, 80 by 25 as the installer gives its
// children, reads it in large blocks to its end and throws the bytes away.
// The baseline of the progress-line benchmarks: /dev/null takes a write
// without waking anyone, which no terminal reader can match.
//
//   pty_reader PROGRAM [ARGUMENT...]
// Exits with the program's exit status, 127 when it could not be run.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pty_reader PROGRAM [ARGUMENT...]\n");
        return 64;
    }
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        std::perror("pty_reader: forkpty");
        return 71;
    }
    if (pid == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    static char buffer[65536];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        // EIO: the last holder of the terminal's other side has closed it.
        break;
    }
    close(master);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
