/*
 * Splits by skipping blanks, then taking characters up to the next blank; runs of blanks yield no
 * empty words.
 */
#include "platform/host/common/words.h"

std::vector<std::string> SplitWords(std::string_view text, std::string_view blanks) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && blanks.find(text[i]) != std::string_view::npos) ++i;
        size_t start = i;
        while (i < text.size() && blanks.find(text[i]) == std::string_view::npos) ++i;
        // False only when trailing blanks ended the text.
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}
