// The layout of a description: its sections and keys in the order init and
// show write them, and where each key's value lives in the block. The
// composer and the writer both walk these tables, so a key is named, placed
// and explained once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestral::prep {

enum class FieldKind : uint8_t {
    Text,       // a counted string
    Number,     // a counted string holding a decimal number
    Lines,      // eight counted strings in a row
    Flag,       // 'Y' on, anything else off
    Attribute,  // one attribute byte
    Byte,       // a small number in one byte
    Bytes,      // bytes nobody reads, in hex
};

// What a text must be besides fitting its field.
enum class TextRule : uint8_t { Any, Target, ArchiveName, SubDir };

struct Field {
    std::string_view Key;
    FieldKind Kind;
    uint16_t Offset;  // in the block; in the entry for an archive's keys
    uint8_t Size;     // the capacity of a text, number or line; a count of Bytes
    std::string_view Comment;
    TextRule Rule = TextRule::Any;
    uint8_t Min = 0, Max = 255;  // the range of a Byte
    bool Hex = false;            // an Attribute written as a hex byte
};

enum class SectionKind : uint8_t {
    Plain,
    Archives,     // the array of archive tables
    Window,       // a window the installer draws: it must lie on the screen
    Leftovers,    // [raw.leftovers]: bytes behind a text's length
    LengthBytes,  // [raw.length_bytes]: a length byte above the capacity
    FlagBytes,    // [raw.flag_bytes]: a flag byte other than 'Y' and 'N'
    Uninstall,    // [uninstall]: shown only when the record is kept; its bytes
                  // are the raw spares' and the last archive entry's
};

struct Section {
    std::string_view Name;  // "" for the top level; dotted below it
    SectionKind Kind;
    std::string_view Comment;
    std::span<const Field> Fields;
};

constexpr size_t ArchiveCount = 50;
constexpr size_t ArchiveSize = 95;
constexpr size_t LineCount = 8;

std::span<const Section> Sections();
const Section& UninstallSection();
// Whether the block keeps an installation record, and so how many archive
// entries it holds: the last entry names the uninstaller then.
bool KeepsRecord(const uint8_t* block);
size_t ArchiveRoom(const uint8_t* block);
const Section& ArchivesSection();
uint16_t ArchivesOffset();

// A counted string or flag of the block under the name [raw] gives it:
// "product_name", "welcome.3", "archives.4.file", "restart.ask". Entries
// and lines are counted from 1.
struct Place {
    std::string Path;
    uint16_t Offset;
    uint8_t Capacity;  // 0 for a flag
};
const std::vector<Place>& TextPlaces();
const std::vector<Place>& FlagPlaces();
const Place* FindPlace(const std::vector<Place>& places, std::string_view path);

// "config_sys" + "files" gives "config_sys.files"; the top level adds nothing.
std::string JoinPath(std::string_view section, std::string_view key);

}  // namespace kestral::prep
