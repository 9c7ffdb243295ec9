/*
 * Turns PC text attribute bytes into words or hex and back again. Parsing first brings the text to
 * one plain spelling, then takes it as a hex byte if it starts with 0x and otherwise splits it at
 * " on " into two colour names. The position of a name in ColourNames is its colour number, so the
 * table serves both directions. Failures come back as nullopt with the message in *error, which
 * has to point at a string.
 */
#include "tools/prep/attribute_names.h"

#include <cctype>
#include <cstdio>

namespace kestral::prep {
namespace {

// The sixteen colours of the PC's text modes, as the IBM manuals name them.
constexpr std::string_view ColourNames[16] = {
    "black",     "blue",          "green",     "cyan",         "red",         "magenta",
    "brown",     "light grey",    "dark grey", "light blue",   "light green", "light cyan",
    "light red", "light magenta", "yellow",    "bright white",
};

// Lower case, single blanks, "gray" spelt "grey".
std::string Normalise(std::string_view text) {
    // The text passes through as one growing string, so a blank is added only behind a word. "
    // Light   GRAY " becomes "light grey".
    std::string words;
    for (char ch : text) {
        // The cctype calls are undefined for negative values, which a plain char above 0x7F may
        // have.
        auto c = static_cast<unsigned char>(ch);
        if (std::isspace(c)) {
            if (!words.empty() && words.back() != ' ') words += ' ';
        } else {
            words += static_cast<char>(std::tolower(c));
        }
    }
    if (!words.empty() && words.back() == ' ') words.pop_back();
    // The search starts afresh after each replacement and ends because "grey" does not contain
    // "gray".
    for (size_t at = words.find("gray"); at != std::string::npos; at = words.find("gray"))
        words.replace(at, 4, "grey");
    return words;
}

// An exact match on normalised text; -1 stands for no such colour.
int ColourNumber(std::string_view name) {
    for (int i = 0; i < 16; ++i)
        if (ColourNames[i] == name) return i;
    return -1;
}

std::optional<uint8_t> ParseHex(std::string_view digits, std::string* error) {
    unsigned value = 0;
    if (digits.empty() || digits.size() > 2) {
        *error = "a hex attribute is 0x and one or two hex digits";
        return std::nullopt;
    }
    for (char ch : digits) {
        auto c = static_cast<unsigned char>(ch);
        if (!std::isxdigit(c)) {
            *error = "a hex attribute is 0x and one or two hex digits";
            return std::nullopt;
        }
        // "1f" gives 1, then 1 * 16 + 15 = 31. Two digits at most keep the value within a byte.
        value = value * 16 +
                static_cast<unsigned>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return static_cast<uint8_t>(value);
}

// Returns false in every case, so that ParseAttribute can set the message and leave within one
// condition.
bool UnknownColour(std::string_view name, std::string* error) {
    if (name == "white")
        *error = "\"white\" is ambiguous: say \"light grey\" (7) or \"bright white\" (15)";
    else
        *error = std::string(1, '"').append(name) +
                 "\" is not a colour; the colours are black, blue, green, cyan, red, magenta, "
                 "brown, light grey, dark grey, light blue, light green, light cyan, light red, "
                 "light magenta, yellow, bright white";
    return false;
}

}  // namespace

// 0x9E reads "blinking yellow on blue": bit 7 set, background 1, foreground 14. ParseAttribute
// accepts this text and gives the same byte.
std::string AttributeName(uint8_t attr) {
    std::string name = (attr & 0x80) ? "blinking " : "";
    name += ColourNames[attr & 0x0F];
    name += " on ";
    name += ColourNames[(attr >> 4) & 0x07];
    return name;
}

std::string AttributeHex(uint8_t attr) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", attr);
    return hex;
}

std::optional<uint8_t> ParseAttribute(std::string_view text, std::string* error) {
    std::string words = Normalise(text);
    // Normalise has lowered the case already, so "0X1F" comes this way too.
    if (words.starts_with("0x")) return ParseHex(std::string_view(words).substr(2), error);
    uint8_t blink = 0;
    std::string_view rest = words;
    if (rest.starts_with("blinking ")) {
        blink = 0x80;
        rest.remove_prefix(9);
    }
    size_t on = rest.find(" on ");
    if (on == std::string_view::npos) {
        *error =
            "an attribute is a hex byte such as \"0x1F\" or colours such as "
            "\"bright white on blue\"";
        return std::nullopt;
    }
    std::string_view fore = rest.substr(0, on), back = rest.substr(on + 4);
    int f = ColourNumber(fore), b = ColourNumber(back);
    // A bad foreground returns before the background is looked at, so one message names one
    // colour.
    if (f < 0 && !UnknownColour(fore, error)) return std::nullopt;
    if (b < 0 && !UnknownColour(back, error)) return std::nullopt;
    if (b > 7) {
        // The eighth bit that would make a background bright is the blink bit.
        *error = "the background is one of the eight colours from black to light grey; \"" +
                 std::string(back) + "\" is a foreground colour";
        return std::nullopt;
    }
    // "blinking yellow on red" is 0x80 | 4 << 4 | 14, which is 0xCE. With b at most 7 the shift
    // stays clear of the blink bit.
    return static_cast<uint8_t>(blink | (b << 4) | f);
}

}  // namespace kestral::prep
