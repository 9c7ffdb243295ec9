// Strings and keys as a description writes them.
#pragma once

#include <string>
#include <string_view>

namespace kestral::prep {

// A TOML string holding the UTF-8 text: a literal string when that spares
// doubling the backslashes of a DOS path, a basic string otherwise, with
// every control character and the invisible no-break blank escaped.
std::string TomlString(std::string_view text);

// A key, bare when TOML allows it and quoted otherwise.
std::string TomlKey(std::string_view key);

}  // namespace kestral::prep
