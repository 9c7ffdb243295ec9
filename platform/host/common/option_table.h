// The command line of every host command, read by one set of conventions:
// `--name value` and `--name=value`, `--` ends the options, an unknown
// option is named with the nearest valid one, a flag given a value is
// refused. Each command keeps only its table of options.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/host/common/closest_name.h"

template <typename Options>
struct OptionRule {
    const char* Name;
    bool TakesValue;
    // Takes the option's value (empty for a flag) into the options; false
    // with the message in `error` when the value will not do.
    bool (*Read)(const std::string& option, const std::string& value, Options* options,
                 std::string* error);
};

// Reads every argument by the table; false with a one-line message in
// `error` at the first that is wrong. The commands take no arguments but
// options.
template <typename Options, typename Rules>
bool ReadOptionTable(const std::vector<std::string>& args, const Rules& rules, Options* options,
                     std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "--") {
            if (i + 1 < args.size()) {
                *error = "unexpected argument '" + args[i + 1] + "'; the command takes none";
                return false;
            }
            break;
        }
        std::string value;
        bool joined = false;
        if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            joined = true;
        }
        auto rule = std::find_if(std::begin(rules), std::end(rules),
                                 [&](const OptionRule<Options>& r) { return arg == r.Name; });
        if (rule == std::end(rules)) {
            if (!arg.starts_with("-")) {
                *error = "unexpected argument '" + arg + "'; the command takes none";
                return false;
            }
            std::vector<std::string> names;
            for (const auto& r : rules) names.emplace_back(r.Name);
            std::string closest = ClosestName(arg, names);
            *error = "unknown option '" + arg + "'" +
                     (closest.empty() ? "" : "; did you mean '" + closest + "'?");
            return false;
        }
        if (rule->TakesValue && !joined) {
            if (i + 1 >= args.size()) {
                *error = arg + " needs a value";
                return false;
            }
            value = args[++i];
        } else if (!rule->TakesValue && joined) {
            *error = arg + " takes no value";
            return false;
        }
        if (!rule->Read(arg, value, options, error)) return false;
    }
    return true;
}
