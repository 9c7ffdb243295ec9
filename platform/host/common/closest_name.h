// The valid name a mistyped one most likely meant, for the messages of
// every host command line: "unknown command 'chek'; did you mean 'check'?".
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The name of `valid` fewest edits (insertions, deletions, replacements)
// away from `given`, if it is near enough to be a slip of the keys: at most
// a third of its letters, and at least one, differ. Empty otherwise.
std::string ClosestName(std::string_view given, const std::vector<std::string>& valid);
