// A child that writes a lot to its terminal, one write per line, as an
// archive's progress report does: "cr" lines end in a carriage return only
// (one screen line rewritten), "lf" lines in a line feed. At its end it
// writes the wall time from its first write to the return of its last one
// into RESULT, in seconds.
//
//   chatty_child "cr|lf LINES RESULT"
// (one argument, as a "#!" line passes its words, so the child can stand in
// for an archive), or the three words as separate arguments.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void WriteAll(const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) std::exit(1);
        p += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string words;
    for (int i = 1; i < argc && i <= 3; ++i) words += std::string(argv[i]) + " ";
    std::istringstream in(words);
    std::string mode;
    long lines = 0;
    std::string result;
    if (!(in >> mode >> lines >> result) || (mode != "cr" && mode != "lf")) {
        std::fprintf(stderr, "usage: chatty_child \"cr|lf LINES RESULT\"\n");
        return 64;
    }
    char line[64];
    double start = Now();
    for (long k = 1; k <= lines; ++k) {
        int n = mode == "cr"
                    ? std::snprintf(line, sizeof line, "Unpacking DATA.BIN %3ld%% %8ld\r",
                                    k * 100 / lines, k)
                    : std::snprintf(line, sizeof line, "Unpacking part %ld of %ld\n", k, lines);
        WriteAll(line, static_cast<size_t>(n));
    }
    if (mode == "cr") WriteAll("\n", 1);
    double elapsed = Now() - start;
    FILE* f = std::fopen(result.c_str(), "w");
    if (!f) return 1;
    std::fprintf(f, "%.6f\n", elapsed);
    std::fclose(f);
    return 0;
}
