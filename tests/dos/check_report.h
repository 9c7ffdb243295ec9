// What a check program under DOS reports: a line for each check, PASS or
// FAIL with what it got, and DONE at the end, on standard output, which
// DOSBox sends to a file for the host to read.
#pragma once

#include "text/text.h"

namespace dos_check {

inline int failures = 0;

// DOS function 40h to handle 1.
inline void Write(const char* text, unsigned short length) {
    unsigned short written = 0;
    asm volatile("int $0x21"
                 : "=a"(written)
                 : "a"(static_cast<unsigned short>(0x4000)), "b"(static_cast<unsigned short>(1)),
                   "c"(length), "d"(text)
                 : "memory", "cc");
}

inline void Report(bool same, const char* name, TextView got) {
    if (!same) ++failures;
    Text255 line = MakeText(Lit(same ? "PASS " : "FAIL "));
    line += Lit(name);
    line += Lit(": [");
    line += got;
    line += Lit("]\r\n");
    Write(reinterpret_cast<const char*>(line.Chars), line.Length());
}

inline void Check(const char* name, TextView got, TextView want) {
    Report(TextEquals(got, want), name, got);
}

inline void Check(const char* name, int32_t got, int32_t want) {
    Report(got == want, name, LongToText(got, 1));
}

// The exit code: how many checks failed.
inline int Done() {
    Write("DONE\r\n", 6);
    return failures;
}

}  // namespace dos_check
