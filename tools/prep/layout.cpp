/*
 * Describes the keys of a description as constant table rows: name, kind, place in the block,
 * capacity and help text. The section table gathers the rows in the order they are written. From
 * it TextPlaces and FlagPlaces derive, once and on first use, flat lists that give counted strings
 * and flags a dotted path and a block offset, and FindPlace searches such a list. The uninstall
 * section stays out of both lists, because its bytes already belong to other keys.
 */
#include "tools/prep/layout.h"

#include <array>

#include "tools/prep/block.h"

namespace kestral::prep {
namespace {

using C = struct InstallConfig;
using K = FieldKind;

// A size is the capacity without the length byte, so a text of 30 characters takes 31 bytes of the
// block.
constexpr Field TopFields[] = {
    {"product_name", K::Text, offsetof(C, ProductName), 30,
     "The product's name; the title bar and the target prompt show it with its blanks "
     "trimmed."},
    {"default_target", K::Text, offsetof(C, DefaultTarget), 40,
     "The target directory offered: a drive letter, a colon, a backslash and names.",
     TextRule::Target},
    {"space_needed", K::Number, offsetof(C, SpaceNeeded), 8,
     "Free bytes needed on the target drive. A number is stored right-aligned in the "
     "field's width; a string is stored as written."},
    {"welcome", K::Lines, offsetof(C, WelcomeLines), 60,
     "The welcome box; leading blanks position a line."},
    {"footer", K::Text, offsetof(C, FooterLine), 60,
     "The message line, shown at start and after every key wait, trimmed and centred."},
    {"installer_id", K::Text, offsetof(C, InstallerId), 8,
     "Identifies this installer to tools; the installer never reads it."},
};

// Offsets here count from the start of one archive entry, not of the block, so a walk over them
// must add the entry's own offset, as TextPlaces does. The three capacities and their length bytes
// fill an entry: 13 + 41 + 41 = 95, which is ArchiveSize.
constexpr Field ArchiveFields[] = {
    {"file", K::Text, offsetof(ArchiveEntry, FileName), 12,
     "An 8.3 name in the root of a distribution diskette.", TextRule::ArchiveName},
    {"subdir", K::Text, offsetof(ArchiveEntry, SubDir), 40,
     "Where it is unpacked below the target directory; empty for the target itself.",
     TextRule::SubDir},
    {"question", K::Text, offsetof(ArchiveEntry, Question), 40,
     "A yes/no question asked first; empty to install it without asking."},
};

constexpr Field ConfigSysFields[] = {
    {"files", K::Number, offsetof(C, FilesValue), 5, "The least FILES= value; 0 for none."},
    {"buffers", K::Number, offsetof(C, BuffersValue), 5, "The least BUFFERS= value; 0 for none."},
    {"lines", K::Lines, offsetof(C, ConfigLines), 40, "Lines appended to CONFIG.SYS."},
    {"notes", K::Lines, offsetof(C, ConfigNotes), 60, "Shown before the CONFIG.SYS question."},
};

constexpr Field AutoexecFields[] = {
    {"remark_out_existing", K::Flag, offsetof(C, RemOutAutoexec), 0,
     "Turn every line already in AUTOEXEC.BAT into a remark."},
    {"add_target_to_path", K::Flag, offsetof(C, AddTargetToPath), 0,
     "Add the target directory to the search path."},
    {"lines", K::Lines, offsetof(C, AutoexecLines), 40, "Lines appended to AUTOEXEC.BAT."},
    {"notes", K::Lines, offsetof(C, AutoexecNotes), 60, "Shown before the AUTOEXEC.BAT question."},
};

constexpr Field RestartFields[] = {
    {"ask", K::Flag, offsetof(C, AskRestart), 0, "Offer to restart the computer at the end."},
    {"notes", K::Lines, offsetof(C, RestartNotes), 60, "Shown before the restart question."},
};

// These are block offsets, but they lie over bytes that the raw spares and the last archive entry
// name as well. ArchiveRoom gives up that entry when the record is kept, so the uninstaller's name
// and a 50th archive never claim the same bytes.
constexpr Field UninstallFields[] = {
    {"record", K::Flag, KeepRecordAt, 0,
     "Keep a record of the installation (KESTRAL.REC in the target directory) and write the "
     "uninstaller beside it. The uninstaller's name takes the last archive entry: 49 archives "
     "at most."},
    {"name", K::Text, UninstallerNameAt, 12,
     "The uninstaller's 8.3 name in the target directory: a copy of the installer, which "
     "started under this name removes what the record lists.",
     TextRule::ArchiveName},
    {"undo_on_failure", K::Flag, UndoOnFailureAt, 0,
     "Take back what the run made when it fails or is cancelled after making something."},
};

// The five attributes are consecutive bytes. The number added to ColorsAt ties a colour to its
// use, so reordering the rows changes only the written order.
constexpr uint16_t ColorsAt = offsetof(C, Colors);
constexpr Field ColorFields[] = {
    {"screen", K::Attribute, ColorsAt + 0, 1,
     "The screen, title bar, target prompt, questions and archive output."},
    {"box", K::Attribute, ColorsAt + 1, 1, "The welcome and notes boxes."},
    {"status", K::Attribute, ColorsAt + 2, 1,
     "The status window; its Loading and Decompressing blink."},
    {"message", K::Attribute, ColorsAt + 3, 1, "The message line."},
    {"field", K::Attribute, ColorsAt + 4, 1,
     "The target field, the disk-swap prompt and the diskette-door text."},
};

// A window the installer draws lies on the 80 x 25 screen; the spare one
// is never read, so any bytes do.
struct Bounds {
    // Limits for the single bytes of a window: Least applies to all four, Columns caps left and
    // width, Rows caps top and height. Each byte is held to its own range only: left 80 with width
    // 80 passes here, though such a window would run past the screen. That the whole window fits
    // is the separate rule of SectionKind::Window.
    uint8_t Least, Columns, Rows;
};
constexpr Bounds OnScreen{1, 80, 25};
constexpr Bounds AnyBytes{0, 255, 255};

// Lays the five window bytes out from `at` on: attribute, left, top, width, height. The casts are
// needed because `at + 1` is an int, which may not narrow inside braces.
constexpr std::array<Field, 5> WindowFields(uint16_t at, Bounds b) {
    return {{
        {"attribute", K::Attribute, at, 1, "", TextRule::Any, 0, 255, true},
        {"left", K::Byte, static_cast<uint16_t>(at + 1), 1, "", TextRule::Any, b.Least, b.Columns},
        {"top", K::Byte, static_cast<uint16_t>(at + 2), 1, "", TextRule::Any, b.Least, b.Rows},
        {"width", K::Byte, static_cast<uint16_t>(at + 3), 1, "", TextRule::Any, b.Least, b.Columns},
        {"height", K::Byte, static_cast<uint16_t>(at + 4), 1, "", TextRule::Any, b.Least, b.Rows},
    }};
}

constexpr auto StatusWindowFields = WindowFields(offsetof(C, StatusWindow), OnScreen);
// Bounds of 0 to 255 accept every byte value, and its section is Plain rather than Window, so no
// rule about the screen applies to it.
constexpr auto SpareWindowFields = WindowFields(offsetof(C, SpareWindow), AnyBytes);
constexpr auto DoorWindowFields = WindowFields(offsetof(C, DoorWindow), OnScreen);

// For K::Bytes the size counts plain bytes; there is no length byte in front.
constexpr Field RawFields[] = {
    {"spare_head", K::Bytes, 0, 2, "The two bytes before the windows."},
    {"spare_before_marker", K::Bytes, offsetof(C, Spare1), 1,
     "The byte between the windows and the opening marker."},
};

// ArchivesSection and UninstallSection pick their rows by position, 1 and 5. A row inserted or
// moved before either must change those numbers too. The last three sections have no fields, so
// the loops over fields below find nothing in them.
constexpr Section AllSections[] = {
    {"", SectionKind::Plain, "", TopFields},
    {"archives", SectionKind::Archives,
     "The archives in installation order, up to 50. Each is copied from the root of the "
     "installer's own drive into its directory and run there.",
     ArchiveFields},
    {"config_sys", SectionKind::Plain,
     "CONFIG.SYS, offered when a value is not 0 or a line is given.", ConfigSysFields},
    {"autoexec_bat", SectionKind::Plain,
     "AUTOEXEC.BAT, offered when a flag is on or a line is given.", AutoexecFields},
    {"restart", SectionKind::Plain, "The end of the run.", RestartFields},
    {"uninstall", SectionKind::Uninstall,
     "The installation record and the uninstaller, left out: no record is kept.", UninstallFields},
    {"colors", SectionKind::Plain,
     "Attributes: colours such as \"bright white on blue\" (\"blinking ...\" to blink) or a "
     "hex byte such as \"0x1F\".",
     ColorFields},
    {"windows.status", SectionKind::Window,
     "The status window of the archive transfer: attribute, left column, top row, width, "
     "height. Its attribute is replaced by colors.status at start.",
     StatusWindowFields},
    {"windows.spare", SectionKind::Plain, "A window the installer never reads.", SpareWindowFields},
    {"windows.door", SectionKind::Window,
     "The diskette-door prompt before a restart. Its attribute is replaced by colors.field at "
     "start.",
     DoorWindowFields},
    {"raw", SectionKind::Plain,
     "Bytes the installer never reads or shows, kept so that show and apply give a file back "
     "byte for byte.",
     RawFields},
    {"raw.leftovers",
     SectionKind::Leftovers,
     "Bytes left behind a text's length, in hex, by the text's name; trailing zeros are left "
     "out.",
     {}},
    {"raw.length_bytes",
     SectionKind::LengthBytes,
     "Length bytes above their field's capacity; the installer reads them as the capacity.",
     {}},
    {"raw.flag_bytes",
     SectionKind::FlagBytes,
     "Flag bytes other than Y and N; they read as off.",
     {}},
};

// Appends the places of the counted strings among `fields`; other kinds are skipped. `base` is 0
// where offsets already count from the block, and the start of the entry for an archive.
void AddTexts(std::vector<Place>& places, std::string_view section, std::span<const Field> fields,
              size_t base) {
    for (const Field& f : fields) {
        std::string path = JoinPath(section, f.Key);
        auto at = static_cast<uint16_t>(base + f.Offset);
        if (f.Kind == K::Text || f.Kind == K::Number) places.push_back({path, at, f.Size});
        // The lines follow each other at capacity plus one length byte. "welcome.3" has index 2
        // and capacity 60, so it lies 61 * 2 = 122 bytes after the first line.
        if (f.Kind == K::Lines)
            for (size_t i = 0; i < LineCount; ++i)
                places.push_back({path + "." + std::to_string(i + 1),
                                  static_cast<uint16_t>(at + (f.Size + 1) * i), f.Size});
    }
}

}  // namespace

std::span<const Section> Sections() {
    return AllSections;
}

const Section& ArchivesSection() {
    return AllSections[1];
}

const Section& UninstallSection() {
    return AllSections[5];
}

bool KeepsRecord(const uint8_t* block) {
    // Only an upper-case 'Y' turns it on; any other byte reads as off.
    return block[KeepRecordAt] == 'Y';
}

size_t ArchiveRoom(const uint8_t* block) {
    return KeepsRecord(block) ? ArchiveCount - 1 : ArchiveCount;
}

uint16_t ArchivesOffset() {
    return offsetof(C, Archives);
}

const std::vector<Place>& TextPlaces() {
    // Built on the first call and kept for the life of the program, so pointers FindPlace returns
    // into this list stay valid.
    static const std::vector<Place> places = [] {
        std::vector<Place> all;
        for (const Section& s : AllSections) {
            if (s.Kind == SectionKind::Archives) {
                // All 50 entries are listed, whether or not the record is kept. "archives.4.file"
                // has k = 3 and lies 95 * 3 = 285 bytes after the same text of the first entry.
                for (size_t k = 0; k < ArchiveCount; ++k)
                    AddTexts(all, "archives." + std::to_string(k + 1), s.Fields,
                             ArchivesOffset() + ArchiveSize * k);
            } else if (s.Kind != SectionKind::Uninstall) {
                AddTexts(all, s.Name, s.Fields, 0);
            }
        }
        return all;
    }();
    return places;
}

const std::vector<Place>& FlagPlaces() {
    static const std::vector<Place> places = [] {
        std::vector<Place> all;
        // A field's offset is used as it stands, which holds because no archive field is a flag. A
        // flag added to the archive entry would need the entry's offset added, as in TextPlaces.
        for (const Section& s : AllSections)
            for (const Field& f : s.Fields)
                if (f.Kind == K::Flag && s.Kind != SectionKind::Uninstall)
                    all.push_back({JoinPath(s.Name, f.Key), f.Offset, 0});
        return all;
    }();
    return places;
}

// Matches the whole path, case included. The result points into `places` and lives only as long as
// that vector; null means no such name.
const Place* FindPlace(const std::vector<Place>& places, std::string_view path) {
    for (const Place& p : places)
        if (p.Path == path) return &p;
    return nullptr;
}

std::string JoinPath(std::string_view section, std::string_view key) {
    if (section.empty()) return std::string(key);
    return std::string(section) + "." + std::string(key);
}

}  // namespace kestral::prep
