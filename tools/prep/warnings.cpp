/*
 * Reads a finished configuration block and reports settings that are valid but probably not meant.
 * WarnAbout runs three independent passes over it: sample texts left standing, then archives, then
 * restart notes. The passes find text fields by dotted path in the table of places, read them as
 * counted strings, and use the caller's map to turn a path into a line number. Block and map are
 * only read; what grows is the problem list, in the order of the passes.
 */
#include "tools/prep/warnings.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "tools/prep/layout.h"

namespace kestral::prep {
namespace {

// The shipped texts describe a sample product; these are the words by
// which a user of the product would see that another product's installer
// ran.
struct SampleWord {
    std::string_view Text;  // matched ignoring case
    // Goes into the warning as it stands, so it has to read well after "naming" and when joined by
    // " and ".
    std::string_view What;
};
// Matching is by substring, so one text can hit several rows: "C:\ZKDIR" contains both ZKDIR and
// C:\ZK. The names then appear in the order of this table.
constexpr SampleWord SampleWords[] = {
    {"Quillory", "the sample product Quillory"},
    {"0800 555 0142", "the sample support line 0800 555 0142"},
    {"ZKDIR", "the sample environment variable ZKDIR"},
    {"C:\\ZK", "the sample product's directory C:\\ZK"},
    {"ZKSARC", "the sample archives ZKSARC*.EXE"},
};

bool Contains(std::string_view text, std::string_view word) {
    auto hit = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        // The casts matter: a byte above 127 may be a negative char, for which tolower is
        // undefined.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
    return hit != text.end();
}

std::string Text(const Block& b, const Place& p) {
    // The byte at Offset is the length. Capping it keeps a bad length from reading into the next
    // field: 200 in a field of 40 gives 40 characters.
    uint8_t length = std::min(b[p.Offset], p.Capacity);
    return std::string(b.begin() + p.Offset + 1, b.begin() + p.Offset + 1 + length);
}

bool Blank(const std::string& text) {
    // An empty text counts as blank too, since nothing is found in it.
    return text.find_first_not_of(' ') == std::string::npos;
}

// "archives.3.file" gives 3; 0 for a place outside the archives.
size_t ArchiveNumber(const std::string& path) {
    if (!path.starts_with("archives.")) return 0;
    // 9 is the length of "archives."; stoul stops at the next dot, and throws if no digit comes
    // first.
    return std::stoul(path.substr(9));
}

// The line of `path`, or of the nearest table or list above it that the
// description gave; 0 when it gave none of them.
uint32_t LineOf(const std::map<std::string, uint32_t>& lines, std::string path) {
    // Cuts one part off the end each round: "archives.3.file", then "archives.3", then "archives",
    // then 0.
    while (true) {
        auto it = lines.find(path);
        if (it != lines.end() && !path.empty()) return it->second;
        size_t dot = path.rfind('.');
        if (dot == std::string::npos) return 0;
        path.resize(dot);
    }
}

// "welcome.3" gives "welcome": the key a list's line belongs to.
std::string KeyOf(const std::string& path) {
    size_t dot = path.rfind('.');
    // A path ending in a dot is harmless here: the index then reaches the string's terminator,
    // which is no digit.
    if (dot != std::string::npos && std::isdigit(static_cast<unsigned char>(path[dot + 1])))
        return path.substr(0, dot);
    return path;
}

void WarnSamples(const Block& b, const std::map<std::string, uint32_t>& lines, Problems& problems) {
    // A list or text left out is one warning for the key; a line written
    // out as the sample is one for that line.
    std::vector<std::string> warnedKeys;
    for (const Place& p : TextPlaces()) {
        std::string names = SampleNames(b, p.Offset, p.Capacity);
        if (names.empty()) continue;
        bool archive = ArchiveNumber(p.Path) != 0;
        // Every archive field shares one key, so untouched sample archives give a single warning
        // however many fields name the sample.
        std::string key = archive ? "archives" : KeyOf(p.Path);
        if (lines.count(p.Path)) {
            problems.Warn(lines.at(p.Path), p.Path,
                          "the shipped sample text, naming " + names + "; write the product's own");
            continue;
        }
        if (std::find(warnedKeys.begin(), warnedKeys.end(), key) != warnedKeys.end()) continue;
        warnedKeys.push_back(key);
        problems.Warn(LineOf(lines, key), key,
                      std::string(archive ? "no archives given" : "left out") +
                          ", so the shipped sample stands, naming " + names +
                          "; give the product's own");
    }
}

void WarnArchives(const Block& b, const std::map<std::string, uint32_t>& lines,
                  Problems& problems) {
    std::vector<std::pair<std::string, size_t>> named;  // upper-case name, number
    size_t lastUsed = 0;
    const size_t room = ArchiveRoom(b.data());
    // The last used number must be known before the second loop, which treats an empty entry
    // before it as a gap and one after it as unused. With files in 1 and 3, a question in 2 draws
    // no warning, but one in 4 does.
    for (size_t k = 1; k <= room; ++k) {
        const Place* file = FindPlace(TextPlaces(), "archives." + std::to_string(k) + ".file");
        if (!Blank(Text(b, *file))) lastUsed = k;
    }
    for (size_t k = 1; k <= room; ++k) {
        std::string base = "archives." + std::to_string(k);
        std::string name = Text(b, *FindPlace(TextPlaces(), base + ".file"));
        std::string question = Text(b, *FindPlace(TextPlaces(), base + ".question"));
        if (k > lastUsed) {
            if (!Blank(question))
                problems.Warn(LineOf(lines, base + ".question"), base + ".question",
                              "archive " + std::to_string(k) +
                                  " has no file and none follows, so the installer never asks "
                                  "this question");
            continue;
        }
        // Compared in upper case because DOS file names ignore case: "a.exe" and "A.EXE" are one
        // file.
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (auto& [other, j] : named)
            if (other == upper)
                problems.Warn(LineOf(lines, base + ".file"), base + ".file",
                              std::string(1, '"').append(name).append("\" is archive ") +
                                  std::to_string(j) +
                                  "'s file too; the installer would copy and run it twice");
        named.emplace_back(upper, k);
    }
}

// One warning covers the whole list, so the loop ends at the first note that isn't blank.
void WarnRestart(const Block& b, const std::map<std::string, uint32_t>& lines, Problems& problems) {
    if (b[offsetof(struct InstallConfig, AskRestart)] == 'Y') return;
    for (size_t i = 1; i <= LineCount; ++i) {
        const Place* p = FindPlace(TextPlaces(), "restart.notes." + std::to_string(i));
        if (Blank(Text(b, *p))) continue;
        problems.Warn(LineOf(lines, "restart.notes"), "restart.notes",
                      "shown only before the restart question, which restart.ask = false leaves "
                      "out: never shown");
        return;
    }
}

}  // namespace

std::string SampleNames(const Block& block, uint16_t offset, uint8_t capacity) {
    const Block& shipped = ShippedBlock();
    // Compares the length byte and the full capacity, so a difference even behind the text's end
    // makes it count as changed.
    if (!std::equal(block.begin() + offset, block.begin() + offset + 1 + capacity,
                    shipped.begin() + offset))
        return "";
    uint8_t length = std::min(block[offset], capacity);
    std::string_view text(reinterpret_cast<const char*>(block.data()) + offset + 1, length);
    std::string names;
    for (const SampleWord& w : SampleWords)
        if (Contains(text, w.Text)) names += (names.empty() ? "" : " and ") + std::string(w.What);
    return names;
}

void WarnAbout(const Block& block, const std::map<std::string, uint32_t>& lines,
               Problems& problems) {
    WarnSamples(block, lines, problems);
    WarnArchives(block, lines, problems);
    WarnRestart(block, lines, problems);
}

}  // namespace kestral::prep
