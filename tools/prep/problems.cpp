#include "tools/prep/problems.h"

#include <algorithm>

namespace kestral::prep {

void Problems::Add(uint32_t line, uint32_t column, std::string field, std::string message) {
    list_.push_back({line, column, std::move(field), std::move(message)});
}

std::string Problems::Report(std::string_view file) const {
    std::vector<Problem> sorted = list_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Problem& a, const Problem& b) {
        return a.Line != b.Line ? a.Line < b.Line : a.Column < b.Column;
    });
    std::string text;
    for (const Problem& p : sorted) {
        text += file;
        if (p.Line)
            text.append(":")
                .append(std::to_string(p.Line))
                .append(":")
                .append(std::to_string(p.Column));
        text += ": ";
        if (!p.Field.empty()) text += p.Field + ": ";
        text += p.Message + "\n";
    }
    return text;
}

}  // namespace kestral::prep
