// Splitting a text into the words between blanks, for every host part that
// reads a command line or a script line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The blanks of a DOS command line: no quoting, space and tab only.
inline constexpr std::string_view CommandLineBlanks = " \t";

// The words of `text`: the runs of characters that are not in `blanks`.
std::vector<std::string> SplitWords(std::string_view text,
                                    std::string_view blanks = CommandLineBlanks);

// `word` as a POSIX shell reads it back as one word: as it is when it holds
// only characters no shell treats specially, else in single quotes (a
// quote inside written '\''). A control character, which would break the
// line it is written on, makes it a $'...' word with that character as an
// escape, as bash, zsh and POSIX.1-2024 shells read it.
std::string ShellWord(std::string_view word);
