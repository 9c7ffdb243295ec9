/*
 * Turns a parsed TOML description into the bytes of a configuration block, checking values on the
 * way. A Composer starts from the shipped defaults and walks the tables, so a field that nothing
 * touches keeps its default. The uninstall and raw tables are set aside until the walk is done,
 * because they build on archives and texts already in the block; the windows and markers are
 * checked last, on the finished bytes. Faults are collected with their line and column instead of
 * ending the work at the first, and a block is returned only if there are none.
 */
#include "tools/prep/compose.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tools/prep/attribute_names.h"
#include "tools/prep/cp437_text.h"
#include "tools/prep/disk_extras.h"
#include "tools/prep/hex_bytes.h"
#include "tools/prep/layout.h"
#include "tools/prep/name_rules.h"
#include "tools/prep/toml_text.h"
#include "tools/prep/warnings.h"

namespace kestral::prep {
namespace {

// Positions in toml++ count from 1, so the zeros mean a place that is not in the description, as
// for a fault in a text that came from the shipped defaults.
struct Where {
    uint32_t Line = 0, Column = 0;
};

Where At(const toml::source_region& region) {
    return {region.begin.line, region.begin.column};
}

// The words are made to follow "expected ..., found". Dates, times and the two together share the
// last case, since no field takes any of them.
std::string What(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a number with a point";
        case toml::node_type::boolean:
            return "true or false";
        case toml::node_type::array:
            return "a list";
        case toml::node_type::table:
            return "a table";
        default:
            return "a date or time";
    }
}

// Names are whole dotted paths, compared exactly. Null means that `name` is no section itself,
// though it may still lead to one, which HasSectionsBelow tells.
const Section* FindSection(std::string_view name) {
    for (const Section& s : Sections())
        if (s.Name == name) return &s;
    return nullptr;
}

// True when some section lies below `path`, as windows.status lies below
// windows.
bool HasSectionsBelow(std::string_view path) {
    // The size test comes first so that the index of the dot lies within the name. The dot keeps
    // part of a word from matching: for "win" and windows.status the character at 3 is "d", so
    // "win" has nothing below it.
    for (const Section& s : Sections())
        if (s.Name.size() > path.size() && s.Name.starts_with(path) && s.Name[path.size()] == '.')
            return true;
    return false;
}

std::string Places(size_t n) {
    return std::to_string(n) + (n == 1 ? " place" : " places");
}

// Serves a single description: the members gather state while Compose runs and nothing resets
// them. Every step writes into the same block_, so a later step sees, and may overwrite, what an
// earlier one left.
class Composer {
  public:
    explicit Composer(Problems& problems) : problems_(problems), block_(ShippedBlock()) {}

    std::optional<Block> Compose(const toml::table& description) {
        // The order of these calls matters. The uninstaller goes before the raw tables because Put
        // clears the field it fills and would wipe leftovers laid there earlier, and because a raw
        // flag byte is held against the flag as it finally stands.
        WalkTable(description, "");
        if (uninstall_) ComposeUninstall(*uninstall_);
        for (auto& [kind, table] : raw_) ComposeRaw(kind, *table);
        CheckWindows();
        CheckMarkers();
        // A single fault refuses the whole block, so a partly filled one does not reach the
        // caller. It is tested after all the checks, which lets one run report the faults of every
        // step.
        if (!problems_.Empty()) return std::nullopt;
        // Warnings are placed by line alone, so the columns are dropped here.
        std::map<std::string, uint32_t> lines;
        for (auto& [path, where] : origin_) lines[path] = where.Line;
        WarnAbout(block_, lines, problems_);
        return block_;
    }

  private:
    void Fault(Where w, const std::string& field, const std::string& message) {
        problems_.Add(w.Line, w.Column, field, message);
    }
    void Fault(const toml::node& node, const std::string& field, const std::string& message) {
        Fault(At(node.source()), field, message);
    }

    // The values are read for the faults they raise; `extras` is discarded at the end, as nothing
    // of it goes into the block.
    void CheckDisketteKeys(const toml::table& build) {
        DisketteExtras extras;
        for (auto&& [key, value] : build)
            if (IsDisketteKey(key.str())) ReadDisketteKey(key.str(), value, {}, extras, problems_);
    }

    // Descends by dotted path, starting from "" for the whole description. After [build] is set
    // apart, a key is tried as a field of this section, then as the archives list, then as a
    // section or the way to one; what fits none is a fault placed at the key. From "windows" the
    // key "status" gives windows.status, which is looked up by that full name.
    void WalkTable(const toml::table& table, const std::string& path) {
        origin_[path] = At(table.source());
        const Section* section = FindSection(path);
        for (auto&& [key, node] : table) {
            std::string full = JoinPath(path, key.str());
            const Field* field = nullptr;
            if (section && section->Kind != SectionKind::Archives)
                for (const Field& f : section->Fields)
                    if (f.Key == key.str()) field = &f;
            const Section* below = FindSection(full);
            // [build] tells the build command how to make the diskettes;
            // it reads and checks that table itself, but for what it puts on
            // the diskettes besides the archives, which check knows too.
            if (full == "build") {
                if (const toml::table* build = node.as_table()) CheckDisketteKeys(*build);
                continue;
            }
            if (field) {
                ComposeField(node, *field, full, 0);
            } else if (below && below->Kind == SectionKind::Archives) {
                ComposeArchives(node, *below);
            } else if (below || HasSectionsBelow(full)) {
                // `below` may be null here, for a table that is no section itself and merely leads
                // to some. It is walked all the same, and a key in it that leads nowhere is then
                // reported by that walk.
                const toml::table* sub = node.as_table();
                if (!sub) {
                    Fault(node, full, "expected a table, found " + What(node));
                } else if (below && (below->Kind == SectionKind::Leftovers ||
                                     below->Kind == SectionKind::LengthBytes ||
                                     below->Kind == SectionKind::FlagBytes)) {
                    // Bytes behind a text need the text first.
                    raw_.emplace(below->Kind, sub);
                } else if (below && below->Kind == SectionKind::Uninstall) {
                    // Its name takes the last archive entry, which the
                    // archives clear when they come later.
                    uninstall_ = sub;
                } else {
                    WalkTable(*sub, full);
                }
            } else {
                Fault(At(key.source()), full, "no such key in a description");
            }
        }
    }

    // `base` is 0 for a field with a fixed place in the block and the start of the entry for an
    // archive's field, whose offset counts from there: base 1000 and offset 13 give 1013.
    void ComposeField(const toml::node& node, const Field& f, const std::string& path,
                      size_t base) {
        auto at = static_cast<uint16_t>(base + f.Offset);
        origin_[path] = At(node.source());
        // No field has a table as its plain form, so a table must be a raw value. A text or number
        // of size 12 needs 13 bytes, the length byte included; a window's byte needs 1; a count of
        // 0 marks the kinds that have no raw form.
        if (node.is_table()) {
            size_t count = f.Kind == FieldKind::Text || f.Kind == FieldKind::Number ? f.Size + 1u
                           : f.Kind == FieldKind::Byte                              ? 1u
                                                                                    : 0u;
            ComposeRawValue(node, path, at, count);
            return;
        }
        switch (f.Kind) {
            case FieldKind::Text:
                ComposeText(node, path, at, f.Size, f.Rule);
                break;
            case FieldKind::Number:
                ComposeNumber(node, path, at, f.Size);
                break;
            case FieldKind::Lines:
                ComposeLines(node, path, at, f.Size);
                break;
            case FieldKind::Flag:
                if (auto b = node.as_boolean())
                    block_[at] = b->get() ? 'Y' : 'N';
                else
                    Fault(node, path, "expected true or false, found " + What(node));
                break;
            case FieldKind::Attribute:
                ComposeAttribute(node, path, at);
                break;
            case FieldKind::Byte:
                ComposeByte(node, path, at, f.Min, f.Max);
                break;
            case FieldKind::Bytes:
                ComposeBytes(node, path, at, f.Size);
                break;
        }
    }

    // { raw = "HEX" }: the field's bytes as they stand, length byte and
    // all, unchecked: show writes a value so when apply would refuse it in
    // its plain form, so that a block from anywhere goes back as it was.
    void ComposeRawValue(const toml::node& node, const std::string& path, uint16_t at,
                         size_t count) {
        // The dereference relies on the caller having tested is_table. A second key beside `raw`
        // is refused, not passed over.
        const toml::table& table = *node.as_table();
        const toml::node* raw = table.get("raw");
        if (count == 0 || table.size() != 1 || !raw || !raw->is_string()) {
            Fault(node, path,
                  count == 0 ? std::string("a raw value stands only for a text, a number or a "
                                           "window's byte")
                             : "a raw value is { raw = \"HEX\" }, the field's " +
                                   std::to_string(count) + (count == 1 ? " byte" : " bytes"));
            return;
        }
        std::string why;
        auto bytes = ParseHexBytes(raw->as_string()->get(), &why);
        // Hex that parses but has the wrong count gets its reason here; for hex that does not
        // parse, `why` is left as ParseHexBytes set it.
        if (bytes && bytes->size() != count)
            why = "expected " + std::to_string(count) + " bytes, found " +
                  std::to_string(bytes->size());
        if (!bytes || bytes->size() != count) {
            Fault(*raw, path, why);
            return;
        }
        origin_[path] = At(node.source());
        // Remembered for CheckWindows, which leaves out a window that has any raw byte.
        rawPaths_.push_back(path);
        std::copy(bytes->begin(), bytes->end(), block_.begin() + at);
    }

    // Writes a length byte, the text and zeros up to the end of the field: "A.EXE" in a capacity
    // of 12 becomes 5, five characters and seven zeros. Without the clearing, the end of a longer
    // default would stay behind a shorter text. The copy has no bound of its own, so `text` must
    // not be longer than `capacity`; the callers make sure of that first.
    void Put(uint16_t at, uint8_t capacity, const std::vector<uint8_t>& text) {
        std::fill_n(block_.begin() + at, capacity + 1, uint8_t{0});
        block_[at] = static_cast<uint8_t>(text.size());
        std::copy(text.begin(), text.end(), block_.begin() + at + 1);
    }

    // The code page 437 form of a string node that fits `capacity` and
    // obeys `rule`. The rule goes first: that a path or name is of the wrong
    // shape says more than its length.
    std::optional<std::vector<uint8_t>> Encoded(const toml::node& node, const std::string& path,
                                                uint8_t capacity, TextRule rule = TextRule::Any) {
        auto s = node.as_string();
        if (!s) {
            Fault(node, path, "expected a text in quotes, found " + What(node));
            return std::nullopt;
        }
        std::string why;
        auto bytes = EncodeCp437(s->get(), &why);
        if (!bytes) {
            Fault(node, path, why);
            return std::nullopt;
        }
        std::string fault;
        if (rule == TextRule::Target) fault = TargetFault(*bytes);
        if (rule == TextRule::ArchiveName) fault = ArchiveNameFault(*bytes);
        if (rule == TextRule::SubDir) fault = SubDirFault(*bytes);
        // The length is counted in code page bytes, not in the UTF-8 of the description: an "é"
        // takes two bytes there but one here. A text of exactly `capacity` fits.
        if (fault.empty() && bytes->size() > capacity)
            fault = std::to_string(bytes->size()) + " characters, but the field holds " +
                    std::to_string(capacity);
        if (!fault.empty()) {
            Fault(node, path, fault);
            return std::nullopt;
        }
        return bytes;
    }

    void ComposeText(const toml::node& node, const std::string& path, uint16_t at, uint8_t capacity,
                     TextRule rule) {
        // After a fault nothing is written and the field keeps its earlier bytes, so the later
        // checks still run over a block with a proper text in this place.
        auto bytes = Encoded(node, path, capacity, rule);
        if (!bytes) return;
        origin_[path] = At(node.source());
        Put(at, capacity, *bytes);
    }

    // The installer reads the text with TextToLong, which takes anything
    // that is not a number as 0: a string must be digits, blanks allowed.
    void ComposeNumber(const toml::node& node, const std::string& path, uint16_t at,
                       uint8_t width) {
        std::vector<uint8_t> text;
        // An integer is set to the right with blanks in front: 1234 in a width of 7 becomes three
        // blanks and four digits, and the length byte is 7. A string keeps its own blanks and its
        // own length.
        if (auto i = node.as_integer()) {
            int64_t value = i->get();
            std::string digits = std::to_string(value);
            if (value < 0) {
                Fault(node, path, "a number of 0 or more");
                return;
            }
            if (digits.size() > width) {
                Fault(node, path, digits + " does not fit: the field holds " + Places(width));
                return;
            }
            text.assign(width - digits.size(), ' ');
            text.insert(text.end(), digits.begin(), digits.end());
        } else if (node.is_string()) {
            auto bytes = Encoded(node, path, width);
            if (!bytes) return;
            // The blanks may stand anywhere, and a text of blanks alone passes too, since no
            // character in it breaks the rule.
            for (uint8_t c : *bytes)
                if (c != ' ' && (c < '0' || c > '9')) {
                    Fault(node, path,
                          "\"" + node.as_string()->get() +
                              "\" is not a number: digits and blanks only; the installer would "
                              "read it as 0");
                    return;
                }
            text = *bytes;
        } else {
            Fault(node, path, "expected a number, found " + What(node));
            return;
        }
        origin_[path] = At(node.source());
        Put(at, width, text);
    }

    void ComposeLines(const toml::node& node, const std::string& path, uint16_t at,
                      uint8_t capacity) {
        auto list = node.as_array();
        if (!list) {
            Fault(node, path, "expected a list of texts, [\"...\", ...], found " + What(node));
            return;
        }
        // The whole list is cleared first, so a description with three lines leaves the other five
        // empty instead of showing default lines below its own. A value that is no list has
        // returned above and clears nothing.
        std::fill_n(block_.begin() + at, (capacity + 1) * LineCount, uint8_t{0});
        for (size_t i = 0; i < list->size(); ++i) {
            const toml::node& line = *list->get(i);
            // One fault stands for all the lines too many, and the loop ends before a ninth could
            // be written behind the list.
            if (i == LineCount) {
                Fault(line, path, "more than 8 lines; the list holds 8");
                break;
            }
            // Paths count lines from 1 while offsets count from 0, and each line takes its
            // capacity and a length byte: with a capacity of 40 the third line, i = 2, starts 82
            // bytes after `at`.
            std::string linePath = path + "." + std::to_string(i + 1);
            auto lineAt = static_cast<uint16_t>(at + (capacity + 1) * i);
            if (line.is_table())
                ComposeRawValue(line, linePath, lineAt, capacity + 1u);
            else
                ComposeText(line, linePath, lineAt, capacity, TextRule::Any);
        }
    }

    void ComposeAttribute(const toml::node& node, const std::string& path, uint16_t at) {
        // A TOML integer may be written in hex, so 0x1F without quotes arrives as 31 and is stored
        // as it is. A string goes through ParseAttribute.
        if (auto i = node.as_integer()) {
            if (i->get() < 0 || i->get() > 255)
                Fault(node, path, "an attribute is one byte, 0 to 255");
            else
                block_[at] = static_cast<uint8_t>(i->get());
            return;
        }
        auto s = node.as_string();
        if (!s) {
            Fault(node, path, "expected an attribute such as \"0x1F\" or \"bright white on blue\"");
            return;
        }
        std::string why;
        auto attr = ParseAttribute(s->get(), &why);
        if (!attr)
            Fault(node, path, why);
        else
            block_[at] = *attr;
    }

    void ComposeByte(const toml::node& node, const std::string& path, uint16_t at, uint8_t least,
                     uint8_t most) {
        auto i = node.as_integer();
        if (!i) {
            Fault(node, path, "expected a number, found " + What(node));
        } else if (i->get() < least || i->get() > most) {
            Fault(node, path,
                  std::to_string(i->get()) + " does not fit: " + std::to_string(least) + " to " +
                      std::to_string(most));
        } else {
            block_[at] = static_cast<uint8_t>(i->get());
        }
    }

    // Unlike a text, this field has no length byte and no padding, so the hex must give exactly
    // `count` bytes: "0000" is right for a count of 2 and wrong for any other.
    void ComposeBytes(const toml::node& node, const std::string& path, uint16_t at, uint8_t count) {
        auto s = node.as_string();
        if (!s) {
            Fault(node, path, "expected bytes in hex, such as \"0000\", found " + What(node));
            return;
        }
        std::string why;
        auto bytes = ParseHexBytes(s->get(), &why);
        if (bytes && bytes->size() != count)
            why = "expected " + std::to_string(count) + " bytes, found " +
                  std::to_string(bytes->size());
        if (!bytes || bytes->size() != count) {
            Fault(node, path, why);
            return;
        }
        std::copy(bytes->begin(), bytes->end(), block_.begin() + at);
    }

    void ComposeArchives(const toml::node& node, const Section& archives) {
        const std::string path(archives.Name);
        origin_[path] = At(node.source());
        auto list = node.as_array();
        if (!list) {
            Fault(node, path, "expected [[archives]] tables, found " + What(node));
            return;
        }
        // The description's list replaces the default archives as a whole, not entry by entry.
        // With one archive given, the other entries are left zero.
        std::fill_n(block_.begin() + ArchivesOffset(), ArchiveSize * ArchiveCount, uint8_t{0});
        size_t lastUsed = 0;
        // Blank names are judged after the loop, because whether one is a fault depends on the
        // entries that follow it. The numbers kept count from 1, as the messages do.
        std::vector<std::pair<size_t, const toml::node*>> unnamed;
        for (size_t k = 0; k < list->size(); ++k) {
            const toml::node& entry = *list->get(k);
            std::string entryPath = path + "." + std::to_string(k + 1);
            // This stops before an entry would be written past the end of the archive area, and
            // one fault stands for all the archives too many.
            if (k == ArchiveCount) {
                Fault(entry, path, "more than 50 archives; the block holds 50");
                break;
            }
            origin_[entryPath] = At(entry.source());
            auto table = entry.as_table();
            if (!table) {
                Fault(entry, entryPath, "expected a table of file, subdir and question");
                continue;
            }
            size_t base = ArchivesOffset() + ArchiveSize * k;
            for (auto&& [key, value] : *table) {
                const Field* field = nullptr;
                for (const Field& f : archives.Fields)
                    if (f.Key == key.str()) field = &f;
                // The folder build packs the archive from, and the DOS
                // attributes its files get; not in the block.
                if (key.str() == "source") continue;
                if (IsAttributeKey(key.str())) {
                    // The rules read are dropped at once; the call is made for the faults it adds
                    // to problems_.
                    AttributeRules rules;
                    ReadAttributeKey(key.str(), value, JoinPath(entryPath, key.str()), rules,
                                     problems_);
                    continue;
                }
                if (field)
                    ComposeField(value, *field, JoinPath(entryPath, key.str()), base);
                else
                    Fault(At(key.source()), JoinPath(entryPath, key.str()),
                          "no such key in an archive; its keys are file, subdir, question, "
                          "source, read_only, hidden, system and archive");
            }
            // The description is asked for the key, not the block, where a missing file and an
            // empty one would look alike.
            const toml::node* file = table->get("file");
            if (!file) {
                Fault(entry, entryPath, "an archive needs a file");
                continue;
            }
            // A name refused above still counts as given.
            auto name = file->as_string();
            // An empty string counts as blank too, since all_of holds when there are no
            // characters. A file that is no string, such as a raw value, gives a null `name` and
            // counts as used.
            bool blank = name && std::all_of(name->get().begin(), name->get().end(),
                                             [](char c) { return c == ' '; });
            if (blank)
                unnamed.emplace_back(k + 1, file);
            else
                lastUsed = k + 1;
        }
        // The installer takes every entry up to the last named one as in use
        // and would try to copy a file without a name.
        for (auto& [k, file] : unnamed)
            if (k < lastUsed)
                Fault(*file, path + "." + std::to_string(k) + ".file",
                      "no file, but archive " + std::to_string(lastUsed) +
                          " after it is in use; the installer would try to install this one too");
    }

    // A table written means a record kept unless it says otherwise; the
    // name and the undo go with the record, whose last archive entry the
    // name takes.
    void ComposeUninstall(const toml::table& table) {
        const std::string path = "uninstall";
        origin_[path] = At(table.source());
        const toml::node* record = table.get("record");
        // A missing `record` and `record = true` both turn it on. Anything else turns it off, and
        // a value that is not true or false then draws its fault from ComposeField below.
        bool on = !record || (record->as_boolean() && record->as_boolean()->get());
        size_t last = ArchivesOffset() + ArchiveSize * (ArchiveCount - 1);
        if (on) {
            // The whole entry is compared with zero, not just its name, because a subdir or a
            // question there would also be mixed up with the uninstaller's.
            if (!std::all_of(block_.begin() + last, block_.begin() + last + ArchiveSize,
                             [](uint8_t c) { return c == 0; })) {
                Fault(record ? *record : static_cast<const toml::node&>(table), path + ".record",
                      "the uninstaller's name takes the 50th archive's place: 49 archives at "
                      "most with a record");
                return;
            }
            // These defaults go in before the keys are read, so that a `name` or `undo_on_failure`
            // in the table writes over them. UNINSTAL.EXE has 12 characters and fills the capacity
            // of 12 exactly.
            block_[KeepRecordAt] = 'Y';
            block_[UndoOnFailureAt] = 'N';
            Put(static_cast<uint16_t>(UninstallerNameAt), 12,
                std::vector<uint8_t>{'U', 'N', 'I', 'N', 'S', 'T', 'A', 'L', '.', 'E', 'X', 'E'});
        }
        for (auto&& [key, node] : table) {
            std::string full = JoinPath(path, key.str());
            const Field* field = nullptr;
            for (const Field& f : UninstallSection().Fields)
                if (f.Key == key.str()) field = &f;
            if (!field) {
                Fault(At(key.source()), full,
                      "no such key in [uninstall]; its keys are record, name and "
                      "undo_on_failure");
                continue;
            }
            // Without a record the other keys are faults, as nothing would use their values.
            // `record` itself still passes to ComposeField, which writes the N for false.
            if (!on && key.str() != "record") {
                Fault(node, full, "goes with a record; record = false keeps none");
                continue;
            }
            ComposeField(node, *field, full, 0);
            if (key.str() == "name") CheckUninstallerName(node, full);
        }
        if (on && block_[KeepRecordAt] != 'Y') {
            // record = false after all: the name is not the block's.
            std::fill_n(block_.begin() + last, ArchiveSize, uint8_t{0});
            block_[UndoOnFailureAt] = 0;
        }
    }

    // The uninstaller is a copy of the installer's program, and it stands in
    // the target beside what the archives unpack, so it is an EXE of a name
    // no archive has.
    void CheckUninstallerName(const toml::node& node, const std::string& path) {
        // A name of the block as DOS compares it: without blanks, in upper case.
        auto nameAt = [&](size_t offset) {
            // The length byte is capped at 12 because a raw value may hold a larger one, which
            // would carry the read past the name. A name stored as " setup.exe" comes out as
            // SETUP.EXE.
            const uint8_t* at = block_.data() + offset;
            std::string name(at + 1, at + 1 + std::min<uint8_t>(at[0], 12));
            name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return name;
        };
        const std::string name = nameAt(UninstallerNameAt);
        if (name.empty()) {
            Fault(node, path, "the uninstaller needs a name");
        } else if (!name.ends_with(".EXE")) {
            Fault(node, path,
                  "\"" + name + "\" is not an .EXE: the uninstaller is the installer's program");
        } else {
            // The loop ends before the 50th entry, which holds the uninstaller itself and would
            // match its own name. Unused entries give an empty name, which cannot equal the one
            // tested here.
            for (size_t k = 0; k + 1 < ArchiveCount; ++k) {
                if (nameAt(ArchivesOffset() + ArchiveSize * k) == name)
                    Fault(node, path,
                          "archive " + std::to_string(k + 1) +
                              "'s file too; the installer erases each archive after it ran");
            }
        }
    }

    // The table's keys are names of places, such as welcome.3. Such a name contains a dot, so it
    // is one quoted key in TOML, and TomlKey puts it into the messages in its written form. A flag
    // is looked up among the flags, the other two kinds among the texts.
    void ComposeRaw(SectionKind kind, const toml::table& table) {
        const std::string section = kind == SectionKind::Leftovers     ? "raw.leftovers"
                                    : kind == SectionKind::LengthBytes ? "raw.length_bytes"
                                                                       : "raw.flag_bytes";
        origin_[section] = At(table.source());
        for (auto&& [key, node] : table) {
            std::string field = JoinPath(section, TomlKey(key.str()));
            const Place* place =
                FindPlace(kind == SectionKind::FlagBytes ? FlagPlaces() : TextPlaces(), key.str());
            if (!place) {
                Fault(At(key.source()), field,
                      kind == SectionKind::FlagBytes
                          ? "no flag of that name; flags are named like restart.ask"
                          : "no text of that name; texts are named like welcome.3 or "
                            "archives.4.file");
                continue;
            }
            if (kind == SectionKind::Leftovers) ComposeLeftover(node, field, *place);
            if (kind == SectionKind::LengthBytes) ComposeLengthByte(node, field, *place);
            if (kind == SectionKind::FlagBytes) ComposeFlagByte(node, field, *place);
        }
    }

    // Fills the bytes between the end of a text and the end of its field, without touching the
    // text or its length byte. Behind a text of 5 in a field of 12 there is room for 7 bytes; if
    // fewer are given, zeros follow them.
    void ComposeLeftover(const toml::node& node, const std::string& field, const Place& p) {
        auto s = node.as_string();
        std::string why = "expected bytes in hex, found " + What(node);
        auto bytes = s ? ParseHexBytes(s->get(), &why) : std::nullopt;
        if (!bytes) {
            Fault(node, field, why);
            return;
        }
        // The length byte may exceed the capacity after a raw value. Cut to the capacity it leaves
        // no room, so that just an empty list of bytes fits.
        uint8_t length = std::min(block_[p.Offset], p.Capacity);
        if (length + bytes->size() > p.Capacity) {
            Fault(node, field,
                  std::to_string(bytes->size()) + " bytes do not fit behind a text of " +
                      std::to_string(length) + " in a field of " + std::to_string(p.Capacity));
            return;
        }
        auto tail = block_.begin() + p.Offset + 1 + length;
        std::fill(tail, block_.begin() + p.Offset + 1 + p.Capacity, uint8_t{0});
        std::copy(bytes->begin(), bytes->end(), tail);
    }

    // Replaces the length byte alone, so the characters stay as composed. A capacity of 30 accepts
    // 31 to 255; lengths up to 30 are set by the text itself.
    void ComposeLengthByte(const toml::node& node, const std::string& field, const Place& p) {
        auto i = node.as_integer();
        if (!i || i->get() <= p.Capacity || i->get() > 255) {
            Fault(
                node, field,
                "a length byte above the capacity, " + std::to_string(p.Capacity + 1) + " to 255");
            return;
        }
        // The text must already fill the field, because a length above the capacity covers every
        // character of it: behind a shorter text the bytes after its end would count as text too.
        if (block_[p.Offset] != p.Capacity) {
            Fault(node, field, "a length above the capacity needs a text that fills the field");
            return;
        }
        block_[p.Offset] = static_cast<uint8_t>(i->get());
        problems_.Warn(node.source().begin.line, field,
                       "a length of " + std::to_string(i->get()) + " in a field of " +
                           std::to_string(p.Capacity) + ": the installer shows the text cut to " +
                           std::to_string(p.Capacity) + " characters");
    }

    // Sets the exact byte of a flag without changing its meaning. Y alone is on, so a flag that is
    // off takes any byte but 0x59, while one that is on takes 0x59 alone and stays as it is.
    void ComposeFlagByte(const toml::node& node, const std::string& field, const Place& p) {
        auto s = node.as_string();
        std::string why = "expected one byte in hex, such as \"0x00\", found " + What(node);
        auto bytes = s ? ParseHexBytes(s->get(), &why) : std::nullopt;
        if (bytes && bytes->size() != 1) {
            why = "expected one byte in hex, such as \"0x00\"";
            bytes.reset();
        }
        if (!bytes) {
            Fault(node, field, why);
            return;
        }
        bool on = block_[p.Offset] == 'Y';
        if (((*bytes)[0] == 'Y') != on) {
            Fault(node, field,
                  std::string(on ? "the flag is on, but only Y is on"
                                 : "the flag is off, but Y would turn it on"));
            return;
        }
        block_[p.Offset] = (*bytes)[0];
    }

    void CheckWindows() {
        for (const Section& s : Sections()) {
            if (s.Kind != SectionKind::Window) continue;
            // A window given as raw bytes is the block's as it was found.
            bool raw = std::any_of(rawPaths_.begin(), rawPaths_.end(), [&](const std::string& p) {
                return p.starts_with(std::string(s.Name) + ".");
            });
            if (raw) continue;
            // The window's bytes lie in a row from its first field: the left column and the width
            // at 1 and 3, the top row and the height at 2 and 4. Column 11 with a width of 70 ends
            // at 80 and fits; column 12 would end at 81.
            uint16_t at = s.Fields[0].Offset;
            unsigned right = block_[at + 1] + block_[at + 3] - 1u;
            unsigned bottom = block_[at + 2] + block_[at + 4] - 1u;
            // The corner is tested on the finished block, because a description may give just the
            // column or the width and leave the other at its default. The fault is placed at the
            // window's table.
            if (right > 80 || bottom > 25)
                Fault(origin_[std::string(s.Name)], std::string(s.Name),
                      "the window reaches past the 80 x 25 screen, to column " +
                          std::to_string(right) + ", row " + std::to_string(bottom));
        }
    }

    // The executable is found by its opening marker, so its text may stand
    // nowhere else; the closing marker likewise.
    void CheckMarkers() {
        // `At` is where the marker's own text begins, one byte behind its offset. The search below
        // meets that place as well and must pass over it.
        struct Marker {
            std::string_view Text;
            size_t At;
        } markers[] = {{OpeningMarkerText, OpeningMarkerAt + 1},
                       {ClosingMarkerText, ClosingMarkerAt + 1}};
        for (const Marker& m : markers) {
            auto from = block_.begin();
            while (true) {
                auto hit = std::search(from, block_.end(), m.Text.begin(), m.Text.end());
                if (hit == block_.end()) break;
                auto offset = static_cast<size_t>(hit - block_.begin());
                // The search goes on one byte behind the start of the hit, not behind its end, so
                // that a second hit overlapping the first is found too.
                from = hit + 1;
                if (offset == m.At) continue;
                std::string field = "raw";
                // The characters of a place run from Offset + 1 to Offset + Capacity: for offset
                // 100 and capacity 12, from 101 to 112. A hit that starts in none of them is
                // reported under "raw".
                for (const Place& p : TextPlaces())
                    if (offset > p.Offset && offset <= p.Offset + p.Capacity) field = p.Path;
                Fault(origin_[field], field,
                      "holds the marker " + std::string(m.Text) +
                          ", which may stand only at its own place in the block");
            }
        }
    }

    Problems& problems_;
    Block block_;
    // Maps each dotted path met in the description to its position. The checks made after the
    // walk, and the warnings, have no TOML node at hand and find their line here.
    std::map<std::string, Where> origin_;
    // The tables belong to the description, which must outlive the Compose call. The map sorts by
    // kind, so the raw tables are applied in the order of the SectionKind values, not in that of
    // the description.
    std::multimap<SectionKind, const toml::table*> raw_;
    std::vector<std::string> rawPaths_;
    // Null when the description has no [uninstall] table; the block then keeps what the defaults
    // and the archives put there.
    const toml::table* uninstall_ = nullptr;
};

}  // namespace

// The Composer ends with this call, and with it the pointers it holds into `description`. The
// faults and warnings remain in `problems`, which belongs to the caller.
std::optional<Block> ComposeBlock(const toml::table& description, Problems& problems) {
    return Composer(problems).Compose(description);
}

}  // namespace kestral::prep
