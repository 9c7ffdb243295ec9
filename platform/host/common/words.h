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
