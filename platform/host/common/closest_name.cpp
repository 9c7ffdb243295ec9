/*
 * Picks the candidate with the smallest edit distance to a mistyped name and drops it when the
 * distance is too large for a slip.
 */
#include "platform/host/common/closest_name.h"

#include <algorithm>

namespace {

size_t EditDistance(std::string_view a, std::string_view b) {
    // One row is enough: row[j] is the distance from the first i letters of a to the first j of b,
    // and diagonal saves the value the previous column overwrote.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string ClosestName(std::string_view given, const std::vector<std::string>& valid) {
    std::string best;
    size_t bestDistance = 0;
    for (const std::string& name : valid) {
        size_t d = EditDistance(given, name);
        if (best.empty() || d < bestDistance) {
            best = name;
            bestDistance = d;
        }
    }
    // For chek and check the limit is max(1, 5 / 3) = 1 and the distance 1, so check is returned.
    size_t letters = std::max(given.size(), best.size());
    if (best.empty() || bestDistance > std::max<size_t>(1, letters / 3)) return "";
    return best;
}
