/*
 * Checks the values a PC run is given on the command line: drive media, the program to start,
 * numbers. Each check returns true, or puts a one-line message in `*error` and returns false. The
 * readers take one option at a time, while the drive check compares the program with the mapped
 * drives and so belongs after both are filled in.
 */
#include "platform/host/common/pc_run_options.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

bool PcOptionWrong(std::string* error, std::string text) {
    *error = std::move(text);
    return false;
}

bool ReadPcMedia(const std::string& option, bool diskette, DriveMapping* mapping,
                 bool (*fits)(const std::string& option, const std::string& medium,
                              std::string* error),
                 std::string* error) {
    namespace fs = std::filesystem;
    // Paths are made absolute in place, so a failure partway leaves the earlier media already
    // rewritten.
    for (auto& medium : mapping->Media) {
        // An empty diskette entry is passed over but keeps its place in the list; an empty
        // directory entry is refused below.
        if (medium.empty() && diskette) continue;
        std::error_code ec;
        bool folder = fs::is_directory(medium, ec);
        bool image = diskette && !folder && fs::is_regular_file(medium, ec);
        if (!folder && !image)
            return PcOptionWrong(error,
                                 option + ": '" + medium + "' is not a " +
                                     (diskette ? "directory or diskette image" : "directory"));
        medium = AbsoluteHostPath(medium);
        if (fits && !fits(option, medium, error)) return false;
    }
    return true;
}

bool ReadPcProgram(const std::string& v, ProgramPathRule rule, std::string* path,
                   std::string* error) {
    bool whole = rule == ProgramPathRule::WholePath;
    bool ok = v.size() >= 4 && std::isalpha(static_cast<unsigned char>(v[0])) && v[1] == ':' &&
              v[2] == '\\' && v.size() <= 63 && v.find(' ') == std::string::npos;
    if (whole) {
        ok = ok && v.back() != '\\';
        // Bytes above 0x7F fail whether char is signed or not: they are negative or too large.
        for (char c : v) ok = ok && c > ' ' && c < 0x7F && c != '"' && c != '/';
    }
    if (!ok)
        return PcOptionWrong(
            error, "--program wants a full DOS path such as A:\\INSTALL.EXE, got '" + v + "'");
    *path = v;
    // With WholePath `c:\dos\edit.com` becomes `C:\DOS\EDIT.COM`, otherwise `C:\dos\edit.com`;
    // CheckPcProgramDrive compares the first letter exactly.
    for (size_t i = 0; i < (whole ? path->size() : 1); ++i)
        (*path)[i] = static_cast<char>(std::toupper(static_cast<unsigned char>((*path)[i])));
    return true;
}

bool ReadPcNumber(const std::string& option, const std::string& v, long low, long high,
                  const char* what, int* out, std::string* error) {
    char* end = nullptr;
    long n = v.empty() ? -1 : std::strtol(v.c_str(), &end, 10);
    // The empty test must come first, since `end` is still null then. A number too big for long
    // comes back as the nearest limit of long, so a narrower range refuses it.
    if (v.empty() || *end != '\0' || n < low || n > high)
        return PcOptionWrong(error, option + " wants " + what + " from " + std::to_string(low) +
                                        " to " + std::to_string(high) + ", got '" + v + "'");
    *out = static_cast<int>(n);
    return true;
}

bool CheckPcProgramDrive(const PcRunOptions& options, std::string* error) {
    // No program given means there is no drive to check.
    if (options.ProgramPath.empty()) return true;
    for (const auto& m : options.Drives)
        if (m.Letter == options.ProgramPath[0]) return true;
    return PcOptionWrong(error, "--program names drive " + options.ProgramPath.substr(0, 2) +
                                    ", which is not mapped");
}
