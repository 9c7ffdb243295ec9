// The test child's script carried at the end of its program file, after the
// executable's own bytes (which the loader never reads that far): the
// script's lines, then a trailer line with the script's length. Tests make
// scripted copies of kestral-test-child with WriteScriptedTestChild.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline constexpr char TestChildTrailer[] = "KESTRAL-TEST-CHILD-SCRIPT ";
// The trailer: its marker, eight decimal digits and a line feed.
inline constexpr size_t TestChildTrailerSize = sizeof TestChildTrailer - 1 + 9;

inline bool TestChildScriptOf(const std::string& file, std::string* script) {
    if (file.size() < TestChildTrailerSize) return false;
    std::string trailer = file.substr(file.size() - TestChildTrailerSize);
    if (trailer.compare(0, sizeof TestChildTrailer - 1, TestChildTrailer) != 0) return false;
    size_t length = std::strtoul(trailer.c_str() + sizeof TestChildTrailer - 1, nullptr, 10);
    if (length > file.size() - TestChildTrailerSize) return false;
    *script = file.substr(file.size() - TestChildTrailerSize - length, length);
    return true;
}

// Writes a runnable copy of the test child at `path` that follows `lines`.
inline bool WriteScriptedTestChild(const std::string& childPath, const std::string& path,
                                   const std::vector<std::string>& lines) {
    std::ifstream in(childPath, std::ios::binary);
    if (!in) return false;
    std::stringstream program;
    program << in.rdbuf();
    std::string script;
    for (const std::string& line : lines) script += line + "\n";
    char trailer[TestChildTrailerSize + 1];
    std::snprintf(trailer, sizeof trailer, "%s%08zu\n", TestChildTrailer, script.size());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << program.str() << script << trailer;
    out.close();
    return out.good() && chmod(path.c_str(), 0755) == 0;
}
