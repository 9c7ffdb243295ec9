/*
 * Searches a file image for the opening marker's text and, when it occurs exactly once, works back
 * to the block's start and checks its bounds and closing marker.
 */
#include "platform/host/common/marked_block.h"

#include <algorithm>

namespace {

bool MarkerAt(std::span<const uint8_t> file, size_t at, std::string_view text) {
    if (at + 1 + text.size() > file.size() || file[at] != text.size()) return false;
    return std::equal(text.begin(), text.end(), file.begin() + static_cast<long>(at) + 1);
}

}  // namespace

BlockLocation LocateMarkedBlock(std::span<const uint8_t> file, const BlockLayout& layout) {
    BlockLocation found;
    const std::string_view text = layout.OpeningText;
    // An empty marker would be found everywhere: there is nothing to look for.
    if (text.empty()) return found;
    for (auto from = file.begin();;) {
        auto hit = std::search(from, file.end(), text.begin(), text.end());
        if (hit == file.end()) break;
        found.Hits.push_back(static_cast<size_t>(hit - file.begin()));
        // One byte on, not past the whole hit, so overlapping occurrences count too.
        from = hit + 1;
    }
    if (found.Hits.empty()) return found;
    if (found.Hits.size() > 1) {
        found.Result = BlockSearch::Several;
        return found;
    }
    size_t at = found.Hits[0];
    // The first test keeps the subtractions from wrapping below zero: even with OpeningAt 0 the
    // text must stand at 1 or later, behind its length byte.
    if (at < layout.OpeningAt + 1 || !MarkerAt(file, at - 1, text)) {
        found.Result = BlockSearch::NoLength;
        return found;
    }
    // With OpeningAt 4 and the text at 21, the length byte is at 20 and the block starts at 16.
    found.Base = at - 1 - layout.OpeningAt;
    if (found.Base + layout.Size > file.size())
        found.Result = BlockSearch::PastEnd;
    else if (!MarkerAt(file, found.Base + layout.ClosingAt, layout.ClosingText))
        found.Result = BlockSearch::NoClosing;
    else
        found.Result = BlockSearch::Found;
    return found;
}
