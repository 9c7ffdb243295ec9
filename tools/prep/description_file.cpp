#include "tools/prep/description_file.h"

#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "tools/prep/compose.h"
#include "tools/prep/executable.h"

namespace kestral::prep {

std::optional<Block> ReadDescription(const std::filesystem::path& path, Problems& problems) {
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    std::string text(bytes.begin(), bytes.end());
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
