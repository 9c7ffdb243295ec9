#include "platform/host/frontend/script/script.h"

#include <cctype>
#include <cmath>
#include <sstream>

#include "platform/host/common/cp437.h"
#include "platform/host/common/utf8.h"
#include "platform/host/common/words.h"
#include "platform/host/vpc/bios_keys.h"

namespace {

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A comment after an action that takes words, not free text.
std::string WithoutComment(const std::string& s) {
    size_t hash = s.find(" #");
    return hash == std::string::npos ? s : s.substr(0, hash);
}

// Any white space parts the words of a script line, as a stream reads them.
std::vector<std::string> Words(const std::string& s) {
    return SplitWords(s, " \t\n\v\f\r");
}

bool ParseInt(const std::string& s, int* value) {
    if (s.empty()) return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size() || s.size() > 6) return false;
    for (size_t j = i; j < s.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(s[j]))) return false;
    *value = std::stoi(s);
    return true;
}

// UTF-8 to CP437 keystrokes; a character CP437 cannot hold is refused.
bool TypedKeys(const std::string& text, std::vector<uint16_t>* keys, std::string* bad) {
    size_t i = 0;
    while (i < text.size()) {
        Utf8Sequence s =
            ReadUtf8(reinterpret_cast<const uint8_t*>(text.data()) + i, text.size() - i);
        if (s.Result != Utf8Sequence::Valid) {
            *bad = "a broken UTF-8 sequence";
            return false;
        }
        uint32_t cp = s.CodePoint;
        i += s.Length;
        int c = cp < 0x80 ? static_cast<int>(cp) : Cp437FromUnicode(cp);
        if (c < 0x20) {
            *bad = "a character code page 437 cannot type";
            return false;
        }
        keys->push_back(BiosWordForChar(static_cast<uint8_t>(c)));
    }
    return true;
}

}  // namespace

bool ParseScript(const std::string& text, const ScriptDrives& drives,
                 std::vector<ScriptAction>* actions, std::string* error) {
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    auto fail = [&](const std::string& what) {
        *error = std::to_string(line) + ": " + what;
        return false;
    };
    while (std::getline(in, raw)) {
        ++line;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string trimmed = Trim(raw);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        size_t start = raw.find_first_not_of(" \t");
        size_t space = raw.find(' ', start);
        std::string verb =
            raw.substr(start, space == std::string::npos ? std::string::npos : space - start);
        // Free text is the rest of the line after one blank, kept as it is.
        std::string rest = space == std::string::npos ? "" : raw.substr(space + 1);
        std::vector<std::string> args = Words(WithoutComment(rest));
        ScriptAction action;
        action.Kind = ScriptAction::Key;
        action.Line = line;
        if (verb == "key") {
            if (args.empty()) return fail("key needs at least one key name");
            for (const auto& name : args) {
                uint16_t word;
                if (name == "Ctrl-Break") {
                    if (args.size() != 1) return fail("Ctrl-Break stands alone on its line");
                    action.Kind = ScriptAction::Break;
                    break;
                }
                if (!BiosWordForName(name, &word)) return fail("unknown key '" + name + "'");
                action.Keys.push_back(word);
            }
        } else if (verb == "type") {
            action.Kind = ScriptAction::Type;
            std::string bad;
            if (rest.empty()) return fail("type needs a text");
            if (!TypedKeys(rest, &action.Keys, &bad)) return fail("type: " + bad);
        } else if (verb == "click") {
            action.Kind = ScriptAction::Click;
            if (args.size() != 1)
                return fail("click wants buttons such as left, right or left+right");
            std::string names = args[0] + "+";
            size_t p = 0;
            while (p < names.size()) {
                size_t plus = names.find('+', p);
                std::string b = names.substr(p, plus - p);
                p = plus + 1;
                if (b == "left")
                    action.Buttons |= 1;
                else if (b == "right")
                    action.Buttons |= 2;
                else if (b == "middle")
                    action.Buttons |= 4;
                else
                    return fail("unknown mouse button '" + b + "'");
            }
        } else if (verb == "move") {
            action.Kind = ScriptAction::Move;
            if (args.size() != 2 || !ParseInt(args[0], &action.Dx) ||
                !ParseInt(args[1], &action.Dy))
                return fail("move wants two whole numbers: columns and rows");
        } else if (verb == "insert") {
            action.Kind = ScriptAction::Insert;
            if (args.size() != 2 || args[0].size() != 1 ||
                !std::isalpha(static_cast<unsigned char>(args[0][0])) ||
                !ParseInt(args[1], &action.Diskette) || action.Diskette < 0)
                return fail("insert wants a drive letter and a diskette number");
            action.Drive = std::toupper(static_cast<unsigned char>(args[0][0])) - 'A' + 1;
            if (!drives.Diskette[action.Drive])
                return fail(std::string("drive ") + args[0] + ": is not a diskette drive");
            if (action.Diskette > drives.Count[action.Drive])
                return fail("drive " + args[0] + ": has only " +
                            std::to_string(drives.Count[action.Drive]) + " diskettes");
        } else if (verb == "wait") {
            action.Kind = ScriptAction::Wait;
            char* end = nullptr;
            double seconds = args.size() == 1 ? std::strtod(args[0].c_str(), &end) : -1;
            if (args.size() != 1 || *end != '\0' || !(seconds >= 0) || seconds > 86400)
                return fail("wait wants a number of seconds");
            action.Milliseconds = static_cast<uint32_t>(std::lround(seconds * 1000));
        } else if (verb == "expect") {
            action.Kind = ScriptAction::Expect;
            action.Text = rest;
            if (action.Text.empty()) return fail("expect needs a text");
        } else if (verb == "dump") {
            action.Kind = ScriptAction::Dump;
            if (args.size() != 1) return fail("dump wants one file name");
            action.Text = args[0];
        } else {
            return fail("unknown action '" + verb + "'");
        }
        actions->push_back(std::move(action));
    }
    return true;
}
