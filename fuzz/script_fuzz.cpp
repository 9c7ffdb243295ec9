// The script parser. Properties: every error names a line of the script,
// the lines before it parse, and the line itself fails alone the same way;
// every action of a script that parses comes from its own line: that line
// alone parses to the same action.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/host/frontend/script/script.h"

namespace {

bool Same(const ScriptAction& a, const ScriptAction& b) {
    return a.Kind == b.Kind && a.Keys == b.Keys && a.Text == b.Text && a.Buttons == b.Buttons &&
           a.Dx == b.Dx && a.Dy == b.Dy && a.Drive == b.Drive && a.Diskette == b.Diskette &&
           a.Milliseconds == b.Milliseconds && a.Always == b.Always;
}

// The lines as the parser counts them: getline's, so a last line without
// its newline still counts.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ScriptDrives drives;
    // The first byte: which of A: and B: are diskette drives, and how many
    // diskettes each has.
    drives.Diskette[1] = data[0] & 1;
    drives.Count[1] = (data[0] >> 1) & 7;
    drives.Diskette[2] = (data[0] >> 4) & 1;
    drives.Count[2] = (data[0] >> 5) & 7;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> lines = Lines(text);

    std::vector<ScriptAction> actions;
    std::string error;
    if (!ParseScript(text, drives, &actions, &error)) {
        size_t colon = error.find(": ");
        FUZZ_CHECK(colon != std::string::npos && colon > 0, "error without a line: %s",
                   error.c_str());
        FUZZ_CHECK(error.find_first_not_of("0123456789") == colon, "error without a line: %s",
                   error.c_str());
        FUZZ_CHECK(colon + 2 < error.size(), "an error that says nothing: %s", error.c_str());
        size_t line = std::stoul(error.substr(0, colon));
        FUZZ_CHECK(line >= 1 && line <= lines.size(), "line %zu of %zu", line, lines.size());
        std::string before;
        for (size_t i = 0; i + 1 < line; ++i) before += lines[i] + "\n";
        std::vector<ScriptAction> ignored;
        std::string beforeError;
        FUZZ_CHECK(ParseScript(before, drives, &ignored, &beforeError),
                   "the lines before the bad line %zu fail: %s", line, beforeError.c_str());
        std::string alone;
        FUZZ_CHECK(!ParseScript(lines[line - 1], drives, &ignored, &alone),
                   "line %zu alone parses, but failed in the script: %s", line, error.c_str());
        FUZZ_CHECK(alone.substr(alone.find(": ")) == error.substr(colon),
                   "line %zu alone fails otherwise: %s against %s", line, alone.c_str(),
                   error.c_str());
        return 0;
    }
    int last = 0;
    size_t index = 0;
    while (index < actions.size()) {
        const ScriptAction& a = actions[index];
        FUZZ_CHECK(a.Line >= 1 && static_cast<size_t>(a.Line) <= lines.size(),
                   "action on line %d of %zu", a.Line, lines.size());
        FUZZ_CHECK(a.Line > last, "two actions from line %d", a.Line);
        last = a.Line;
        std::vector<ScriptAction> own;
        std::string ownError;
        FUZZ_CHECK(ParseScript(lines[a.Line - 1], drives, &own, &ownError),
                   "line %d alone fails: %s", a.Line, ownError.c_str());
        FUZZ_CHECK(own.size() == 1 && Same(own[0], a), "line %d alone parses otherwise", a.Line);
        ++index;
    }
    return 0;
}
