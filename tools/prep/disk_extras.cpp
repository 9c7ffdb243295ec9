#include "tools/prep/disk_extras.h"

#include <fnmatch.h>

#include <algorithm>

#include "tools/prep/diskette_plan.h"
#include "tools/prep/dos_names.h"
#include "tools/prep/failure.h"

namespace kestral::prep {
namespace fs = std::filesystem;
namespace {

constexpr size_t LabelLength = 11;

bool Fault(Problems& p, const toml::node& n, const std::string& field, const std::string& why) {
    p.Add(n.source().begin.line, n.source().begin.column, field, why);
    return false;
}

// The characters DOS's LABEL command takes; lower case is made upper, as
// LABEL does.
std::string LabelFault(std::string& label) {
    for (char& c : label) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        bool plain = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
        if (!plain && std::string_view("!#$%&'()-@^_`{}~").find(c) == std::string_view::npos)
            return std::string("'") + c +
                   "' cannot stand in a volume label; it holds letters, digits, blanks and "
                   "!#$%&'()-@^_`{}~";
    }
    if (!label.empty() && label[0] == ' ') return "a volume label cannot start with a blank";
    return "";
}

std::string Numbered(const std::string& pattern, size_t disk) {
    std::string out;
    for (char c : pattern) out += c == '#' ? std::to_string(disk) : std::string(1, c);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A label as written: '#' in it a digit, as on the first diskette.
bool ReadLabel(const toml::node& value, const std::string& field, bool numbered, std::string* out,
               Problems& p) {
    auto text = value.as_string();
    if (!text || text->get().empty())
        return Fault(p, value, field, "expected a volume label of up to 11 characters");
    std::string label = text->get();
    std::string shown = numbered ? Numbered(label, 1) : label;
    if (shown.size() > LabelLength)
        return Fault(p, value, field,
                     "\"" + shown + "\" has " + std::to_string(shown.size()) +
                         " characters; a volume label holds 11");
    std::string why = LabelFault(label);
    if (!why.empty()) return Fault(p, value, field, why);
    *out = label;
    return true;
}

bool ReadLoose(const toml::node& node, const std::string& field, const fs::path& base,
               DisketteExtras& extras, Problems& p) {
    const toml::table* t = node.as_table();
    if (!t) return Fault(p, node, field, "expected a table of source, diskette and name");
    LooseFile f;
    f.Field = field;
    bool ok = true;
    for (auto&& [key, entry] : *t) {
        const toml::node& value = entry;
        std::string at = field + "." + std::string(key.str());
        if (key == "source") {
            auto s = value.as_string();
            if (!s || s->get().empty())
                ok = Fault(p, value, at, "expected the path of a file, relative to this file");
            else
                f.Source = base / s->get();
        } else if (key == "diskette") {
            auto n = value.as_integer();
            auto last = value.as_string();
            if (last && last->get() == "last")
                f.Diskette = LastDiskette;
            else if (!n || n->get() < 1 || n->get() > 50)
                ok = Fault(p, value, at, "expected the number of a diskette, from 1, or \"last\"");
            else
                f.Diskette = static_cast<size_t>(n->get());
        } else if (key == "name") {
            auto s = value.as_string();
            std::string why;
            std::string name = s ? DosName(s->get(), &why) : "";
            if (!s || !why.empty() || name != s->get())
                ok = Fault(p, value, at,
                           "expected a DOS file name, 8.3 in upper case, such as \"README.TXT\"");
            else
                f.Name = name;
        } else {
            ok = Fault(p, value, at, "no such key; a loose file has source, diskette and name");
        }
    }
    if (f.Source.empty()) return ok && Fault(p, node, field, "a loose file needs its source");
    if (f.Name.empty() && ok) {
        std::string why;
        f.Name = DosName(f.Source.filename().string(), &why);
        if (!why.empty())
            return Fault(p, node, field + ".source", why + "; give the name on the diskette");
    }
    if (ok) extras.Loose.push_back(std::move(f));
    return ok;
}

}  // namespace

std::string DisketteExtras::LabelOf(size_t disk, const std::string& fallback) const {
    std::string label = disk <= Labels.size() ? Labels[disk - 1]
                        : Label.empty()       ? fallback
                                              : Numbered(Label, disk);
    if (label.size() > LabelLength)
        throw Failure("build.label: \"" + label + "\", the label of diskette " +
                      std::to_string(disk) + ", has " + std::to_string(label.size()) +
                      " characters; a volume label holds 11");
    return label;
}

bool IsDisketteKey(std::string_view key) {
    return key == "label" || key == "labels" || key == "files";
}

bool ReadDisketteKey(std::string_view key, const toml::node& value, const fs::path& base,
                     DisketteExtras& extras, Problems& p) {
    std::string field = "build." + std::string(key);
    if (key == "label") return ReadLabel(value, field, true, &extras.Label, p);
    const toml::array* list = value.as_array();
    if (!list)
        return Fault(p, value, field,
                     key == "labels" ? "expected a list of volume labels, diskette 1's first"
                                     : "expected [[build.files]] tables of source, diskette "
                                       "and name");
    bool ok = true;
    for (size_t i = 0; i < list->size(); ++i) {
        std::string at = field + "." + std::to_string(i + 1);
        if (key == "labels") {
            std::string label;
            ok = ReadLabel(*list->get(i), at, false, &label, p) && ok;
            extras.Labels.push_back(label);
        } else {
            ok = ReadLoose(*list->get(i), at, base, extras, p) && ok;
        }
    }
    return ok;
}

uint8_t AttributeRules::BitsOf(const std::string& dosPath) {
    uint8_t bits = 0;
    for (AttributeRule& r : Rules)
        if (fnmatch(r.Pattern.c_str(), dosPath.c_str(), FNM_PATHNAME) == 0) {
            bits = static_cast<uint8_t>(bits | r.Bit);
            ++r.Matched;
        }
    return bits;
}

std::string AttributeRules::Unmatched() const {
    for (const AttributeRule& r : Rules)
        if (r.Matched == 0)
            return r.Field + ": \"" + r.Pattern + "\" matches no file of the archive";
    return "";
}

bool IsAttributeKey(std::string_view key) {
    return key == "read_only" || key == "hidden" || key == "system" || key == "archive";
}

bool ReadAttributeKey(std::string_view key, const toml::node& value, const std::string& field,
                      AttributeRules& rules, Problems& p) {
    const uint8_t bit = key == "read_only" ? 0x01
                        : key == "hidden"  ? 0x02
                        : key == "system"  ? 0x04
                                           : 0x20;
    const toml::array* list = value.as_array();
    bool ok = list && std::all_of(list->begin(), list->end(), [](const toml::node& e) {
                  return e.as_string() && !e.as_string()->get().empty();
              });
    if (!ok)
        return Fault(p, value, field,
                     "expected a list of the archive's files by their DOS names, such as "
                     "[\"SETUP.CFG\", \"DATA/*.DAT\"]");
    for (const toml::node& e : *list) {
        std::string pattern = e.as_string()->get();
        bool lower = std::any_of(pattern.begin(), pattern.end(),
                                 [](char c) { return c >= 'a' && c <= 'z'; });
        if (lower || pattern.find('\\') != std::string::npos || pattern.front() == '/')
            return Fault(p, e, field,
                         "\"" + pattern +
                             "\": name files as the archive holds them, in upper case below "
                             "its folder, folders parted by '/'");
        rules.Rules.push_back({bit, pattern, field});
    }
    if (bit == 0x01) rules.ReadOnlyGiven = true;
    return true;
}

}  // namespace kestral::prep
