/*
 * Writes text and keys in TOML notation, choosing a literal or basic form for a string and a bare
 * or quoted one for a key.
 */
#include "tools/prep/toml_text.h"

#include <cstdio>

namespace kestral::prep {
namespace {

constexpr std::string_view NoBreakBlank = "\xC2\xA0";

bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

}  // namespace

std::string TomlString(std::string_view text) {
    // C:\ACME becomes 'C:\ACME'. A literal string has no escapes, so a single quote, control
    // character or no-break blank rules it out.
    bool literal = text.find('\\') != std::string_view::npos &&
                   text.find('\'') == std::string_view::npos &&
                   text.find(NoBreakBlank) == std::string_view::npos;
    for (char c : text) literal = literal && !NeedsEscape(static_cast<unsigned char>(c));
    if (literal) return std::string(1, '\'').append(text).append("'");
    std::string quoted = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (NeedsEscape(c)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            quoted += escape;
        } else if (text.substr(i).starts_with(NoBreakBlank)) {
            quoted += "\\u00A0";
            // The blank is two bytes long; its second must not be copied after the escape.
            ++i;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

std::string TomlKey(std::string_view key) {
    // An empty key cannot be bare and comes out as "".
    bool bare = !key.empty();
    for (char c : key)
        bare = bare && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-');
    return bare ? std::string(key) : TomlString(key);
}

}  // namespace kestral::prep
