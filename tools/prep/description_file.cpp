/*
 * Loads a description, checks that it is plain UTF-8 text, parses it as TOML and passes the table
 * to ComposeBlock. A zero byte or bad encoding throws Failure with path, line and column, while a
 * TOML mistake is added to `problems` and gives nullopt.
 */
#include "tools/prep/description_file.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "tools/prep/compose.h"
#include "tools/prep/cp437_text.h"
#include "tools/prep/executable.h"
#include "tools/prep/failure.h"

namespace kestral::prep {

std::optional<Block> ReadDescription(const std::filesystem::path& path, Problems& problems) {
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    std::string text(bytes.begin(), bytes.end());
    // Told apart from a TOML mistake: the wrong file given, or one saved in
    // another encoding.
    size_t nul = text.find('\0');
    size_t bad = InvalidUtf8At(text);
    if (nul != std::string::npos || bad != std::string::npos) {
        // npos is the largest size_t, so min picks the earlier fault, or the only one.
        size_t at = std::min(nul, bad);
        size_t line = 1 + static_cast<size_t>(
                              std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
        // Counted in bytes from 1: a fault at 7 behind a line break at 4 gives 7 - 5 + 1 = 3. On
        // the first line rfind gives npos, and npos + 1 wraps to 0.
        size_t column = at - (at == 0 ? 0 : text.rfind('\n', at - 1) + 1) + 1;
        char byte[8];
        std::snprintf(byte, sizeof byte, "%02Xh", static_cast<unsigned char>(text[at]));
        throw Failure(
            path.string() + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
            (at == nul
                 ? std::string("a zero byte: a binary file, not a description")
                 : "byte " + std::string(byte) + " is not UTF-8; a description is a UTF-8 text"));
    }
    try {
        toml::table description =
            toml::parse(std::string_view(text), std::string_view(path.string()));
        return ComposeBlock(description, problems);
    } catch (const toml::parse_error& e) {
        problems.Add(e.source().begin.line, e.source().begin.column, "",
                     "not TOML: " + std::string(e.description()));
        return std::nullopt;
    }
}

}  // namespace kestral::prep
