/*
 * Cuts text into words in one forward scan, and writes a word for a shell in the plainest form
 * that can hold it: bare, single-quoted or $'...'.
 */
#include "platform/host/common/words.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

std::vector<std::string> SplitWords(std::string_view text, std::string_view blanks) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && blanks.find(text[i]) != std::string_view::npos) ++i;
        size_t start = i;
        while (i < text.size() && blanks.find(text[i]) == std::string_view::npos) ++i;
        // Blanks at the end of the text leave `i` at `start`, so no empty word is added.
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

std::string ShellWord(std::string_view word) {
    auto plain = [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("%+,-./:=@_").find(static_cast<char>(c)) != std::string_view::npos;
    };
    // all_of holds for an empty word, which must still be written as '' or the shell would drop
    // it.
    if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) return std::string(word);
    bool control = std::any_of(word.begin(), word.end(),
                               [](unsigned char c) { return c < 0x20 || c == 0x7F; });
    if (!control) {
        std::string quoted = "'";
        // it's becomes 'it'\''s'.
        for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
    std::string quoted = "$'";
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare below 0x20.
    for (unsigned char c : word) {
        if (c == '\'' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            // Always three octal digits: a tab before 1 gives \0111, and the 1 stays a character.
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "'";
}
