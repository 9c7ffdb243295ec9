// What a description says about the diskettes beyond the installer and the
// archives: loose files on a chosen diskette (a README.TXT, a FILE_ID.DIZ),
// each diskette's volume label, and the DOS attributes the files of an
// archive get when they are unpacked. Version control keeps none of these,
// so the description carries them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "tools/prep/problems.h"

namespace kestral::prep {

struct LooseFile {
    std::filesystem::path Source;
    std::string Name;     // on the diskette, 8.3
    size_t Diskette = 1;  // counted from 1; LastDiskette for the last
    std::string Field;    // "build.files.2", for a refusal
};

struct DisketteExtras {
    std::string Label;                // '#' the diskette's number; empty: the product's name
    std::vector<std::string> Labels;  // the first diskettes' own, over Label
    std::vector<LooseFile> Loose;

    // Diskette `disk`'s label: its own, else Label's, else `fallback`.
    std::string LabelOf(size_t disk, const std::string& fallback) const;
};

// The keys of [build] read here: label, labels and files.
bool IsDisketteKey(std::string_view key);
// Reads one of them into `extras`; a fault goes to `problems`, false then.
// `base` is the description's folder, which loose files are found from.
bool ReadDisketteKey(std::string_view key, const toml::node& value,
                     const std::filesystem::path& base, DisketteExtras& extras, Problems& problems);

// The DOS attribute bits an archive entry names files for: read_only,
// hidden, system and archive, each a list of name patterns.
struct AttributeRule {
    uint8_t Bit;
    std::string Pattern;  // DOS names joined by '/', shell wildcards
    std::string Field;    // "archives.1.hidden", for a refusal
    uint32_t Matched = 0;
};

struct AttributeRules {
    std::vector<AttributeRule> Rules;
    bool ReadOnlyGiven = false;  // the host's write bits no longer count

    // The bits the rules give the file at `dosPath` ("DATA/FILE.DAT"),
    // each rule that matches it counted.
    uint8_t BitsOf(const std::string& dosPath);
    // "archives.1.hidden: \"*.SYS\" matches no file of the archive", or empty.
    std::string Unmatched() const;
};

bool IsAttributeKey(std::string_view key);
// Reads an archive entry's attribute key into `rules`; false with the
// fault in `problems`.
bool ReadAttributeKey(std::string_view key, const toml::node& value, const std::string& field,
                      AttributeRules& rules, Problems& problems);

}  // namespace kestral::prep
