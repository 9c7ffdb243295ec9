/*
 * Turns an installer block back into the TOML description that would produce it. DescribeBlock
 * walks Sections() in order and sends each field through Fields to Value, which writes it plainly
 * when the checks here accept it and as raw bytes when they do not. RawEntries then adds what
 * plain values cannot carry: lengths beyond the capacity, bytes behind a text, odd flag bytes.
 * RawTexts has to repeat the choices made by Value, LinesValue and Archives, or such bytes would
 * be given twice or lost. As a template, the output leaves those bytes out, marks sample texts and
 * ends with a [build] table.
 */
#include "tools/prep/describe.h"

#include <algorithm>
#include <span>
#include <vector>

#include "tools/prep/attribute_names.h"
#include "tools/prep/build.h"
#include "tools/prep/cp437_text.h"
#include "tools/prep/hex_bytes.h"
#include "tools/prep/layout.h"
#include "tools/prep/name_rules.h"
#include "tools/prep/pack.h"
#include "tools/prep/toml_text.h"
#include "tools/prep/warnings.h"

namespace kestral::prep {
namespace {

// Written below the heading of each description, template or not.
constexpr std::string_view Conventions =
    "Texts are UTF-8 here and code page 437 in the block, stored exactly as written: blanks "
    "count. A key left out keeps its shipped value. Every list holds up to 8 lines.";

// A comment wrapped to fit 80 columns.
void Comment(std::string& out, std::string_view text) {
    // An empty text writes nothing at all, not even a bare "#".
    while (!text.empty()) {
        size_t room = 78;
        size_t cut = text.size() <= room ? text.size() : text.rfind(' ', room);
        // The search may find a blank at index 78, which leaves 78 characters and, with "# " in
        // front, a line of exactly 80. A word with no blank to break at is cut hard at 78, so each
        // round removes something and the loop ends.
        if (cut == std::string_view::npos || cut == 0) cut = std::min(text.size(), room);
        out += "# " + std::string(text.substr(0, cut)) + "\n";
        // The blank broken at is still in front of the rest; it is dropped so that the next line
        // does not start indented.
        text.remove_prefix(cut);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
}

// The characters of a counted string: the length byte stands at `at`, the characters behind it. A
// length above the capacity is cut to it, so a length byte of 200 in a field of 12 gives 12
// characters and never reaches into the next field. The span points into the block and must not
// outlive it.
std::span<const uint8_t> Chars(const Block& b, size_t at, uint8_t capacity) {
    return {b.data() + at + 1, std::min(b[at], capacity)};
}

// Callers pass an extent with the length byte in it, so an empty text with bytes left behind it is
// not all zero and still counts as used.
bool AllZero(const Block& b, size_t at, size_t count) {
    return std::all_of(b.begin() + at, b.begin() + at + count, [](uint8_t c) { return c == 0; });
}

std::string TextValue(const Block& b, size_t at, uint8_t capacity) {
    return TomlString(DecodeCp437(Chars(b, at, capacity)));
}

// A value apply refuses in its plain form (a target with a small drive
// letter, a number holding letters, a window off the screen) is still a
// block someone else made: it is written as the field's bytes, length
// byte and all, so that apply gives the block back as it stands.
std::string RawValue(const Block& b, size_t at, size_t count) {
    return "{ raw = \"" + HexBytes({b.data() + at, count}) + "\" }";
}

// A comment in TOML runs to the end of the line, so this goes last, after the comma in a list.
const std::string_view RawNote = "  # as stored: apply refuses it written out";

// A text may be written plainly when its characters survive the trip to UTF-8 and back unchanged
// and then pass the rule of their field. Only the characters within the capacity are judged; a
// length byte beyond it does not fail here but gets an entry of its own from RawEntries.
bool TextAccepted(const Block& b, size_t at, uint8_t capacity, TextRule rule) {
    auto chars = Chars(b, at, capacity);
    std::string why;
    auto back = EncodeCp437(DecodeCp437(chars), &why);
    if (!back || !std::equal(back->begin(), back->end(), chars.begin(), chars.end())) return false;
    if (rule == TextRule::Target) return TargetFault(chars).empty();
    if (rule == TextRule::ArchiveName) return ArchiveNameFault(chars).empty();
    if (rule == TextRule::SubDir) return SubDirFault(chars).empty();
    return true;
}

// Blanks and digits pass in any order, and so does an empty field. "1 2" is therefore accepted,
// and NumberValue writes it as text.
bool NumberAccepted(const Block& b, size_t at, uint8_t width) {
    auto chars = Chars(b, at, width);
    return std::all_of(chars.begin(), chars.end(),
                       [](uint8_t c) { return c == ' ' || (c >= '0' && c <= '9'); });
}

// Whether a window the installer draws reaches past the 80 x 25 screen, as
// apply checks it.
bool OffScreen(const Block& b, size_t at) {
    // Positions count from 1, hence the -1: a left edge of 10 and a width of 71 end at column 80
    // and fit, a width of 72 ends at 81 and does not. The sum is unsigned, so a position and size
    // both 0 wrap to a huge number and count as off the screen.
    unsigned right = b[at + 1] + b[at + 3] - 1u;
    unsigned bottom = b[at + 2] + b[at + 4] - 1u;
    return right > 80 || bottom > 25;
}

// An integer when the text is one right-aligned in the whole field, as the
// composer would store that integer; the text itself otherwise.
std::string NumberValue(const Block& b, size_t at, uint8_t width) {
    auto chars = Chars(b, at, width);
    std::string text(chars.begin(), chars.end());
    size_t digits = text.find_first_not_of(' ');
    // In a field of 5, "  120" becomes 120 and "    0" becomes 0. "  007" stays text, since an
    // integer would lose its zeros, and so does "120" with a length of 3, since the integer would
    // come back padded to 5. The test for npos has to come before text[digits] is read.
    bool aligned = text.size() == width && digits != std::string::npos &&
                   text.find_first_not_of("0123456789", digits) == std::string::npos &&
                   (text[digits] != '0' || digits == text.size() - 1);
    if (aligned) return text.substr(digits);
    return TextValue(b, at, width);
}

// "  # SAMPLE ..." behind a text still at a shipped sample text.
std::string SampleMark(const Block& b, size_t at, uint8_t capacity, bool mark) {
    // Samples are marked in a template only; a description of a finished block stays without the
    // notes.
    if (!mark) return "";
    std::string names = SampleNames(b, static_cast<uint16_t>(at), capacity);
    if (names.empty()) return "";
    return std::string("  # SAMPLE, names ").append(names).append(": replace it");
}

std::string LinesValue(const Block& b, size_t at, uint8_t capacity, bool mark) {
    // A line takes its length byte and its full capacity. Only all-zero lines at the end are
    // dropped; an empty one between others is written as "", so that the lines after it keep their
    // places.
    size_t stride = capacity + 1u, count = LineCount;
    while (count > 0 && AllZero(b, at + stride * (count - 1), stride)) --count;
    if (count == 0) return "[]";
    std::string list = "[\n";
    // Lines are judged one by one, so a line that needs raw bytes leaves its neighbours readable.
    for (size_t i = 0; i < count; ++i) {
        size_t line = at + stride * i;
        if (TextAccepted(b, line, capacity, TextRule::Any))
            list += "    " + TextValue(b, line, capacity) + "," +
                    SampleMark(b, line, capacity, mark) + "\n";
        else
            list += "    " + RawValue(b, line, stride) + "," + std::string(RawNote) + "\n";
    }
    return list + "]";
}

// Built by appending: GCC 12 at -O2 sees a false overlap in a literal put
// before a string (-Wrestrict).
std::string Quoted(const std::string& text) {
    // Nothing is escaped here, so this serves hex digits and attribute names; text from the block
    // goes through TomlString.
    std::string quoted(1, '"');
    return quoted.append(text).append(1, '"');
}

// `at` is the field's place in the whole block, with an archive entry's start already added.
// `offScreen` concerns Byte fields alone, `mark` texts and lists.
std::string Value(const Block& b, const Field& f, size_t at, bool mark, bool offScreen) {
    switch (f.Kind) {
        case FieldKind::Text:
            if (!TextAccepted(b, at, f.Size, f.Rule))
                return RawValue(b, at, f.Size + 1u) + std::string(RawNote);
            return TextValue(b, at, f.Size) + SampleMark(b, at, f.Size, mark);
        case FieldKind::Number:
            if (!NumberAccepted(b, at, f.Size))
                return RawValue(b, at, f.Size + 1u) + std::string(RawNote);
            return NumberValue(b, at, f.Size);
        case FieldKind::Lines:
            return LinesValue(b, at, f.Size, mark);
        case FieldKind::Flag:
            // Any byte but 'Y' reads as false; one that is not 'N' either is also named by
            // RawEntries, so its value is kept.
            return b[at] == 'Y' ? "true" : "false";
        case FieldKind::Attribute:
            return Quoted(f.Hex ? AttributeHex(b[at]) : AttributeName(b[at]));
        case FieldKind::Byte:
            // In a window that runs off the screen each byte is written raw, even one within its
            // own range, because the fault lies in the sum of two of them.
            if (offScreen || b[at] < f.Min || b[at] > f.Max)
                return RawValue(b, at, 1) + std::string(RawNote);
            return std::to_string(b[at]);
        case FieldKind::Bytes:
            return Quoted(HexBytes({b.data() + at, f.Size}));
    }
    return "";
}

std::string Measure(const Field& f) {
    std::string size = std::to_string(f.Size);
    switch (f.Kind) {
        case FieldKind::Text:
            return " At most " + size + " characters.";
        case FieldKind::Number:
            return " At most " + size + " places.";
        case FieldKind::Lines:
            return " Up to 8 lines of " + size + " characters.";
        default:
            return "";
    }
}

// `base` is 0 for sections whose offsets count from the start of the block and the entry's start
// for an archive. Without `explain` the keys follow each other with no comments between them.
void Fields(std::string& out, const Block& b, std::span<const Field> fields, size_t base,
            bool explain, bool mark, bool offScreen = false) {
    for (const Field& f : fields) {
        if (explain && !f.Comment.empty()) {
            // The blank line sets an explained key apart from the one before; the test avoids a
            // second one where the text already ends in one.
            if (!out.ends_with("\n\n")) out += "\n";
            Comment(out, std::string(f.Comment) + Measure(f));
        }
        out += std::string(f.Key) + " = " + Value(b, f, base + f.Offset, mark, offScreen) + "\n";
    }
}

// The number of entries up to the last one holding anything, not the number in use: with entries 0
// and 2 filled and 1 all zero the answer is 3, so that entry 2 keeps its place.
size_t ArchivesInBlock(const Block& b) {
    size_t count = ArchiveRoom(b.data());
    while (count > 0 && AllZero(b, ArchivesOffset() + ArchiveSize * (count - 1), ArchiveSize))
        --count;
    return count;
}

// Takes the section's first field to be the file name, at the very start of the entry. An empty
// name counts as blank, as does one made of blanks alone.
bool BlankFile(const Block& b, size_t k) {
    auto chars = Chars(b, ArchivesOffset() + ArchiveSize * k, ArchivesSection().Fields[0].Size);
    return std::all_of(chars.begin(), chars.end(), [](uint8_t c) { return c == ' '; });
}

// An entry without a file before one with a file: apply refuses it written
// out, since the installer would try to install it.
bool UnnamedBeforeNamed(const Block& b, size_t k) {
    // With files A, none, C the middle entry is true; with A, none it is false, as no file
    // follows.
    if (!BlankFile(b, k)) return false;
    for (size_t later = k + 1; later < ArchivesInBlock(b); ++later)
        if (!BlankFile(b, later)) return true;
    return false;
}

// The folder init offers to pack an archive from: its name without the
// extension, beside the description.
std::string SourceOf(const Block& b, size_t base, uint8_t capacity) {
    // "DATA.EXE " gives "DATA"; a name without a dot is kept whole.
    std::string name = DecodeCp437(Chars(b, base, capacity));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name.substr(0, name.find('.'));
}

// The keys are explained once, ahead of the first entry, and the entries themselves follow without
// comments.
void Archives(std::string& out, const Block& b, const Section& s, bool asTemplate) {
    Comment(out, s.Comment);
    for (const Field& f : s.Fields)
        Comment(out, std::string(f.Key) + ": " + std::string(f.Comment) + Measure(f));
    if (asTemplate) {
        Comment(out,
                "source: The folder kestral-prep build packs the archive from, relative to this "
                "file; check and apply pass it over.");
        Comment(out,
                "read_only, hidden, system, archive: The archive's files that get each DOS "
                "attribute, by their DOS names below the folder, wildcards allowed: hidden = "
                "[\"DATA/*.IDX\"]. A file given any has those alone (DOS gives the others the "
                "archive bit); without read_only, a file the host cannot write is read-only.");
    }
    for (size_t k = 0; k < ArchivesInBlock(b); ++k) {
        size_t base = ArchivesOffset() + ArchiveSize * k;
        // build puts every archive on a diskette, so an entry the installer
        // passes over has no place in a product's description.
        if (asTemplate && BlankFile(b, k)) continue;
        out += "\n[[archives]]";
        if (b[base] == 0) out += "  # not in use";
        out += "\n";
        for (const Field& f : s.Fields) {
            // Such a name would pass TextAccepted, so the raw form is chosen here, before Fields
            // could write it plainly. RawTexts makes the same choice.
            if (f.Key == "file" && UnnamedBeforeNamed(b, k))
                out += "file = " + RawValue(b, base + f.Offset, f.Size + 1u) +
                       std::string(RawNote) + "\n";
            else
                Fields(out, b, {&f, 1}, base, false, asTemplate);
            if (asTemplate && f.Key == "file")
                out += "source = " + TomlString(SourceOf(b, base + f.Offset, f.Size)) + "\n";
        }
    }
}

// Keys with a default are written live with that default; those without one are shown commented
// out, so the template can be read as it stands.
void BuildTable(std::string& out) {
    out += "\n[build]\n";
    Comment(out, "What kestral-prep build needs beyond the block; check and apply pass it over.");
    out += "\n";
    Comment(out,
            "The capacity of the diskettes: 160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, 2.88M, "
            "or a byte count.");
    out += "diskette = " + TomlString(std::string(DefaultDiskette)) + "\n\n";
    Comment(out,
            "The cluster size of the target disk, for the space needed, which build computes "
            "and stores in place of space_needed: a power of two from 512 to 65536.");
    out += "cluster_size = " + std::to_string(DefaultClusterSize) + "\n\n";
    Comment(out,
            "Files and folders left out of every archive, by name pattern: an editor's "
            "backups and the host's hidden files, such as .git. [] packs everything.");
    std::string patterns;
    for (const std::string& p : DefaultExclude)
        patterns += (patterns.empty() ? "" : ", ") + TomlString(p);
    out += "exclude = [" + patterns + "]\n\n";
    Comment(out,
            "The DOS installer to fill and the extractor in front of each archive, relative to "
            "this file; without them, the ones beside kestral-prep.");
    out += "# installer = \"INSTALL.EXE\"\n# extractor = \"KXSTUB.EXE\"\n\n";
    Comment(out,
            "The volume label of each diskette, up to 11 characters: label for every diskette, "
            "# standing for its number; labels for the first diskettes' own. Without them, the "
            "product's name and the number.");
    out += "# label = \"PRODUCT #\"\n# labels = [\"PRODUCT 1\"]\n\n";
    Comment(out,
            "Files put on a diskette as they are, beside the installer and the archives (a "
            "README.TXT, a FILE_ID.DIZ): source relative to this file; diskette 1 unless "
            "told, or \"last\"; name its DOS name unless told.");
    // This stays last: once uncommented, keys written after the header would belong to
    // [[build.files]] and not to [build].
    out += "# [[build.files]]\n# source = \"README.TXT\"\n# diskette = 1\n";
}

// Decides whether leftovers are also shown as text in a comment. A zero byte would decode to
// U+0000, which TOML does not allow there.
bool Printable(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](uint8_t c) { return c >= 0x20 && c != 0x7F; });
}

// The counted strings written as raw values, which carry their length byte
// and leftovers with them.
std::vector<bool> RawTexts(const Block& b) {
    // One flag for each byte of the block, set at the length byte of a string written raw, so that
    // RawEntries can look it up by a place's offset.
    std::vector<bool> raw(BlockSize, false);
    auto mark = [&](const Field& f, size_t at) {
        if (f.Kind == FieldKind::Text && !TextAccepted(b, at, f.Size, f.Rule)) raw[at] = true;
        if (f.Kind == FieldKind::Number && !NumberAccepted(b, at, f.Size)) raw[at] = true;
        if (f.Kind == FieldKind::Lines)
            for (size_t i = 0; i < LineCount; ++i) {
                size_t line = at + (f.Size + 1u) * i;
                if (!TextAccepted(b, line, f.Size, TextRule::Any)) raw[line] = true;
            }
    };
    for (const Section& s : Sections()) {
        if (s.Kind == SectionKind::Archives) {
            for (size_t k = 0; k < ArchivesInBlock(b); ++k) {
                size_t base = ArchivesOffset() + ArchiveSize * k;
                for (const Field& f : s.Fields) mark(f, base + f.Offset);
                // The file name starts the entry, so `base` is the offset of its length byte. This
                // mirrors the choice made in Archives.
                if (UnnamedBeforeNamed(b, k)) raw[base] = true;
            }
            continue;
        }
        if (s.Kind != SectionKind::Uninstall)
            for (const Field& f : s.Fields) mark(f, f.Offset);
    }
    return raw;
}

// The [raw] tables that name texts and flags: only those entries that
// differ from a clean field.
std::string RawEntries(const Block& b, SectionKind kind) {
    // Serves three sections: flag bytes return early, length bytes are handled inside the loop,
    // and any other kind is taken as leftovers.
    std::vector<bool> raw = RawTexts(b);
    std::string entries;
    if (kind == SectionKind::FlagBytes) {
        for (const Place& p : FlagPlaces())
            if (b[p.Offset] != 'Y' && b[p.Offset] != 'N')
                entries += TomlKey(p.Path) + " = \"" + AttributeHex(b[p.Offset]) + "\"\n";
        return entries;
    }
    for (const Place& p : TextPlaces()) {
        // The raw value already holds the length byte and the bytes behind the text; an entry here
        // would give them twice.
        if (raw[p.Offset]) continue;
        if (kind == SectionKind::LengthBytes) {
            // A length within the capacity follows from the text itself. With a capacity of 12 and
            // a length byte of 200, the text shows 12 characters and this entry keeps the 200.
            if (b[p.Offset] > p.Capacity)
                entries += TomlKey(p.Path) + " = " + std::to_string(b[p.Offset]) + "\n";
            continue;
        }
        // Leftovers run from behind the text to the last byte that is not zero. With a capacity of
        // 12 and a length of 4, bytes 5 to 12 behind the length byte are looked at. Zeros between
        // others are kept, so each byte stays at its place.
        size_t from = p.Offset + 1u + std::min(b[p.Offset], p.Capacity);
        size_t to = p.Offset + 1u + p.Capacity;
        while (to > from && b[to - 1] == 0) --to;
        if (to == from) continue;
        std::span<const uint8_t> left(b.data() + from, to - from);
        entries += TomlKey(p.Path) + " = \"" + HexBytes(left) + "\"";
        if (Printable(left)) entries += "  # " + DecodeCp437(left);
        entries += "\n";
    }
    return entries;
}

// [uninstall] as comments, each key at the value it takes when the table
// is written without it.
void UninstallTemplate(std::string& out, const Section& s) {
    out += "\n# [uninstall]\n";
    Comment(out, s.Comment);
    for (const Field& f : s.Fields) {
        out += "#\n";
        Comment(out, std::string(f.Comment) + Measure(f));
        // The defaults are spelled out by kind and key: a text gets UNINSTAL.EXE, `record` gets
        // true and the rest false. A field added to the section takes one of these unless a case
        // is added for it.
        out += "# " + std::string(f.Key) + " = " +
               (f.Kind == FieldKind::Text ? std::string("\"UNINSTAL.EXE\"")
                : f.Key == "record"       ? std::string("true")
                                          : std::string("false")) +
               "\n";
    }
}

}  // namespace

std::string DescribeBlock(const Block& block, std::string_view heading, DescribeAs how) {
    bool markSamples = how == DescribeAs::AsTemplate;
    std::string out;
    // The heading is split at its line breaks and each part wrapped by itself. An empty part
    // leaves no line, and without a last line break `start` moves past the end and stops the loop.
    for (size_t start = 0; start < heading.size();) {
        size_t end = std::min(heading.find('\n', start), heading.size());
        Comment(out, heading.substr(start, end - start));
        start = end + 1;
    }
    out += "#\n";
    Comment(out, Conventions);
    // The order of Sections() is the order of the text. Keys of the nameless section belong to the
    // top level only while no table header has been written, so it has to come before the named
    // ones.
    for (const Section& s : Sections()) {
        if (s.Kind == SectionKind::Archives) {
            out += "\n";
            Archives(out, block, s, markSamples);
            continue;
        }
        if (s.Kind == SectionKind::Leftovers || s.Kind == SectionKind::LengthBytes ||
            s.Kind == SectionKind::FlagBytes) {
            // A product's own installer carries none of the bytes the
            // shipped one holds out of sight, such as an earlier archive's
            // name behind an empty entry.
            if (how == DescribeAs::AsTemplate) continue;
            std::string entries = RawEntries(block, s.Kind);
            // The table is left out altogether when it would be empty.
            if (entries.empty()) continue;
            out += "\n[" + std::string(s.Name) + "]\n";
            Comment(out, s.Comment);
            out += entries;
            continue;
        }
        if (s.Kind == SectionKind::Uninstall && !KeepsRecord(block.data())) {
            // A block without a record says nothing of it; the template
            // shows the table to be written in.
            if (markSamples) UninstallTemplate(out, s);
            continue;
        }
        if (!s.Name.empty()) out += "\n[" + std::string(s.Name) + "]\n";
        if (s.Kind == SectionKind::Uninstall)
            Comment(out, "The installation record and the uninstaller.");
        else if (!s.Comment.empty())
            Comment(out, s.Comment);
        // OffScreen reads the four bytes behind the section's first field, so that field has to
        // stand directly before the window's position and size.
        bool offScreen = s.Kind == SectionKind::Window && OffScreen(block, s.Fields[0].Offset);
        Fields(out, block, s.Fields, 0, true, markSamples, offScreen);
        // With no archive table to follow, the empty list must be said
        // among the top-level keys.
        if (s.Name.empty() && ArchivesInBlock(block) == 0) out += "archives = []\n";
    }
    if (how == DescribeAs::AsTemplate) BuildTable(out);
    return out;
}

}  // namespace kestral::prep
