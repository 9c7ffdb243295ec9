/*
 * Collects faults and warnings in two separate lists and turns either into text through one shared
 * formatter, so that adding a warning does not make Empty() false.
 */
#include "tools/prep/problems.h"

#include <algorithm>

namespace kestral::prep {

void Problems::Add(uint32_t line, uint32_t column, std::string field, std::string message) {
    list_.push_back({line, column, std::move(field), std::move(message)});
}

void Problems::Warn(uint32_t line, std::string field, std::string message) {
    // Column 0 keeps the column out of the report.
    warnings_.push_back({line, 0, std::move(field), std::string("warning: ").append(message)});
}

namespace {

std::string Listed(std::string_view file, std::vector<Problem> sorted) {
    std::stable_sort(sorted.begin(), sorted.end(), [](const Problem& a, const Problem& b) {
        return a.Line != b.Line ? a.Line < b.Line : a.Column < b.Column;
    });
    std::string text;
    for (const Problem& p : sorted) {
        text += file;
        if (p.Line) text.append(":").append(std::to_string(p.Line));
        if (p.Line && p.Column) text.append(":").append(std::to_string(p.Column));
        text += ": ";
        if (!p.Field.empty()) text += p.Field + ": ";
        text += p.Message + "\n";
    }
    return text;
}

}  // namespace

std::string Problems::Report(std::string_view file) const {
    return Listed(file, list_);
}

std::string Problems::WarningReport(std::string_view file) const {
    return Listed(file, warnings_);
}

}  // namespace kestral::prep
