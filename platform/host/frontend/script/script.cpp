/*
 * Turns script text into the list of actions a run plays back, and works out which diskette an
 * asked insert means. LoadScriptFile reads the file, ParseScript walks its lines, and
 * ReadActionLine splits off the verb and hands the rest to the reader that kVerbs names. A reader
 * fills the ScriptAction or returns false with a message, which gains the line number and then the
 * path on its way up. Diskette numbers are checked while parsing, except for an asked insert,
 * whose number is known only when AskedInsert looks at the screen.
 */
#include "platform/host/frontend/script/script.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/host/common/cp437.h"
#include "platform/host/common/drive_mapping.h"
#include "platform/host/common/utf8.h"
#include "platform/host/common/words.h"
#include "platform/host/vpc/bios_keys.h"
#include "platform/host/vpc/screen_image.h"
#include "platform/shared/asked_diskette.h"

namespace {

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    // Text of nothing but blanks must leave here: substr throws when its start is npos.
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A comment after an action that takes words, not free text.
std::string WithoutComment(const std::string& s) {
    // The hash counts only after a blank, so `dump a#1.txt` keeps its whole file name.
    size_t hash = s.find(" #");
    return hash == std::string::npos ? s : s.substr(0, hash);
}

// Any white space parts the words of a script line, as a stream reads them.
std::vector<std::string> Words(const std::string& s) {
    return SplitWords(s, " \t\n\v\f\r");
}

// Takes an optional sign and decimal digits, nothing else; `*value` is left alone when the text is
// refused.
bool ParseInt(const std::string& s, int* value) {
    if (s.empty()) return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    // At most six characters, sign included, so the value lies between -99999 and 999999 and
    // std::stoi cannot overflow or throw. A lone sign is refused here too.
    if (i == s.size() || s.size() > 6) return false;
    for (size_t j = i; j < s.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(s[j]))) return false;
    *value = std::stoi(s);
    return true;
}

// UTF-8 to CP437 keystrokes; a character CP437 cannot hold is refused.
bool TypedKeys(const std::string& text, std::vector<uint16_t>* keys, std::string* bad) {
    // Keys are appended as they are read, so a refused text leaves those before the bad character
    // in `*keys`.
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
        // Control characters are refused along with any negative result: a tab (9) cannot be typed
        // this way and needs a `key` action.
        if (c < 0x20) {
            *bad = "a character code page 437 cannot type";
            return false;
        }
        keys->push_back(BiosWordForChar(static_cast<uint8_t>(c)));
    }
    return true;
}

// One action line after its verb: the free text (the rest of the line after
// one blank, kept as it is) and its words (a comment cut off).
struct ActionLine {
    // For `type` and `expect`, where a # and trailing blanks belong to the text.
    std::string Rest;
    std::vector<std::string> Args;
};

// Returns false always, so a reader can set its message and fail in one return statement.
bool Wrong(std::string* what, std::string text) {
    *what = std::move(text);
    return false;
}

// Each verb's reader fills the action, or gives what is wrong with the line.
using ActionReader = bool (*)(const ActionLine& line, const ScriptDrives& drives,
                              ScriptAction& action, std::string* what);

// Action.Kind is Key already, set by ParseScript; only a break changes it. Several names on one
// line become one action, whose words stay in the order written.
bool ReadKey(const ActionLine& line, const ScriptDrives&, ScriptAction& action, std::string* what) {
    const auto& args = line.Args;
    if (args.empty()) return Wrong(what, "key needs at least one key name");
    for (const auto& name : args) {
        uint16_t word;
        // Ctrl-C is Ctrl-Break, as the terminal gives it: the installer's
        // wait for a key asks DOS whether input waits on every turn, and DOS
        // takes a Ctrl-C it finds there for a break.
        if (name == "Ctrl-Break" || name == "Ctrl-C") {
            // A break is an action of its own kind and carries no keys, so it cannot share a line:
            // `key F3 Ctrl-C` is refused at its second name.
            if (args.size() != 1) return Wrong(what, name + " stands alone on its line");
            action.Kind = ScriptAction::Break;
            break;
        }
        if (!BiosWordForName(name, &word)) return Wrong(what, "unknown key '" + name + "'");
        action.Keys.push_back(word);
    }
    return true;
}

bool ReadType(const ActionLine& line, const ScriptDrives&, ScriptAction& action,
              std::string* what) {
    action.Kind = ScriptAction::Type;
    std::string bad;
    if (line.Rest.empty()) return Wrong(what, "type needs a text");
    if (!TypedKeys(line.Rest, &action.Keys, &bad)) return Wrong(what, "type: " + bad);
    return true;
}

bool ReadClick(const ActionLine& line, const ScriptDrives&, ScriptAction& action,
               std::string* what) {
    action.Kind = ScriptAction::Click;
    if (line.Args.size() != 1)
        return Wrong(what, "click wants buttons such as left, right or left+right");
    // The added plus ends the last name like the others. `left+right` becomes `left+right+`: the
    // first turn takes `left` and moves p to 5, the second takes `right` and moves p to 11, the
    // size, giving Buttons 3. An empty name, as in `left+`, matches no button and is refused.
    std::string names = line.Args[0] + "+";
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
            return Wrong(what, "unknown mouse button '" + b + "'");
    }
    return true;
}

bool ReadMove(const ActionLine& line, const ScriptDrives&, ScriptAction& action,
              std::string* what) {
    const auto& args = line.Args;
    action.Kind = ScriptAction::Move;
    if (args.size() != 2 || !ParseInt(args[0], &action.Dx) || !ParseInt(args[1], &action.Dy))
        return Wrong(what, "move wants two whole numbers: columns and rows");
    return true;
}

bool ReadInsert(const ActionLine& line, const ScriptDrives& drives, ScriptAction& action,
                std::string* what) {
    const auto& args = line.Args;
    action.Kind = ScriptAction::Insert;
    // Asked is -1, a number no script can write itself, since the check below refuses negative
    // ones.
    bool asked = args.size() >= 2 && args[1] == "asked";
    if (asked) action.Diskette = ScriptAction::Asked;
    action.Always = asked && args.size() == 3 && args[2] == "always";
    // The word count is tested first, so args[0] and args[1] are read only when they exist. The
    // third word is allowed only as `asked always`.
    if (args.size() != (action.Always ? 3u : 2u) || args[0].size() != 1 ||
        !std::isalpha(static_cast<unsigned char>(args[0][0])) ||
        (!asked && (!ParseInt(args[1], &action.Diskette) || action.Diskette < 0)))
        return Wrong(what,
                     "insert wants a drive letter and a diskette number, asked or asked always");
    // Either case of the letter will do: `b` gives 2. Index 0 of the ScriptDrives arrays stays
    // unused.
    action.Drive = std::toupper(static_cast<unsigned char>(args[0][0])) - 'A' + 1;
    if (!drives.Diskette[action.Drive])
        return Wrong(what, std::string("drive ") + args[0] + ": is not a diskette drive");
    // Asked, being -1, passes this test; its number is compared with the drive's count in
    // AskedInsert.
    if (action.Diskette > drives.Count[action.Drive])
        return Wrong(what, "drive " + args[0] + ": has only " +
                               std::to_string(drives.Count[action.Drive]) +
                               (drives.Count[action.Drive] == 1 ? " diskette" : " diskettes"));
    return true;
}

bool ReadWait(const ActionLine& line, const ScriptDrives&, ScriptAction& action,
              std::string* what) {
    const auto& args = line.Args;
    action.Kind = ScriptAction::Wait;
    char* end = nullptr;
    double seconds = args.size() == 1 ? std::strtod(args[0].c_str(), &end) : -1;
    // `end` is null unless there is exactly one word, so the count must be tested before it is
    // read. Writing !(seconds >= 0) also refuses NaN, which a plain seconds < 0 would let through.
    // One day at most, 86400000 ms, fits the 32-bit field.
    if (args.size() != 1 || *end != '\0' || !(seconds >= 0) || seconds > 86400)
        return Wrong(what, "wait wants a number of seconds");
    // Fractions are rounded to the millisecond: `wait 1.5` gives 1500.
    action.Milliseconds = static_cast<uint32_t>(std::lround(seconds * 1000));
    return true;
}

bool ReadExpect(const ActionLine& line, const ScriptDrives&, ScriptAction& action,
                std::string* what) {
    action.Kind = ScriptAction::Expect;
    action.Text = line.Rest;
    if (action.Text.empty()) return Wrong(what, "expect needs a text");
    return true;
}

bool ReadDump(const ActionLine& line, const ScriptDrives&, ScriptAction& action,
              std::string* what) {
    action.Kind = ScriptAction::Dump;
    if (line.Args.size() != 1) return Wrong(what, "dump wants one file name");
    // Taken from the words, so a file name cannot hold blanks and a comment may follow it.
    action.Text = line.Args[0];
    return true;
}

// A new verb needs its reader and a row here; the names are matched exactly, case included.
constexpr struct {
    const char* Verb;
    ActionReader Read;
} kVerbs[] = {
    {"key", ReadKey},       {"type", ReadType}, {"click", ReadClick},   {"move", ReadMove},
    {"insert", ReadInsert}, {"wait", ReadWait}, {"expect", ReadExpect}, {"dump", ReadDump},
};

// One line that is neither blank nor a comment: its action, or what is
// wrong with it.
bool ReadActionLine(const std::string& raw, const ScriptDrives& drives, ScriptAction& action,
                    std::string* what) {
    // Relies on ParseScript having skipped blank lines, so `start` is never npos.
    size_t start = raw.find_first_not_of(" \t");
    size_t space = raw.find(' ', start);
    std::string verb =
        raw.substr(start, space == std::string::npos ? std::string::npos : space - start);
    ActionLine line;
    // Just one blank is dropped after the verb: `type  hi` with two blanks types a blank first.
    line.Rest = space == std::string::npos ? "" : raw.substr(space + 1);
    line.Args = Words(WithoutComment(line.Rest));
    for (const auto& v : kVerbs)
        if (verb == v.Verb) return v.Read(line, drives, action, what);
    return Wrong(what, "unknown action '" + verb + "'");
}

}  // namespace

bool AskedInsert(const ScreenImage& screen, const ScriptAction& action, int count, int* diskette,
                 std::string* why) {
    char drive = static_cast<char>('A' + action.Drive - 1);
    *diskette = AskedDiskette(
        [&](uint8_t row, uint8_t column) {
            return static_cast<char>(screen.Cells[row][column].Char);
        },
        drive);
    std::string line = "line " + std::to_string(action.Line) + ": insert " + drive + " asked: ";
    // `*diskette` stays set when this fails: 0 for no prompt, above `count` for one the drive
    // lacks. ScriptFrontEnd::InsertAsked tells the two apart by it, failing the run itself only
    // for the second.
    if (*diskette == 0) {
        *why = line + "no prompt on the screen asks for a diskette in drive " + drive + ":";
        return false;
    }
    if (*diskette > count) {
        *why = line + "the prompt asks for diskette " + std::to_string(*diskette) + ", but drive " +
               drive + ": has only " + std::to_string(count) +
               (count == 1 ? " diskette" : " diskettes");
        return false;
    }
    return true;
}

bool ParseScript(const std::string& text, const ScriptDrives& drives,
                 std::vector<ScriptAction>* actions, std::string* error) {
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++line;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string trimmed = Trim(raw);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        ScriptAction action;
        action.Kind = ScriptAction::Key;
        action.Line = line;
        std::string what;
        // Gets the raw line, not the trimmed one, or the blanks at the end of a `type` text would
        // be lost. Actions read before a bad line remain in `*actions`.
        if (!ReadActionLine(raw, drives, action, &what)) {
            *error = std::to_string(line) + ": " + what;
            return false;
        }
        actions->push_back(std::move(action));
    }
    return true;
}

// Letters without a mapping keep false and 0, so an insert naming one is refused as no diskette
// drive.
ScriptDrives ScriptDrivesOf(const std::vector<DriveMapping>& drives) {
    ScriptDrives machine;
    for (const auto& m : drives) {
        int d = m.Letter - 'A' + 1;
        machine.Diskette[d] = m.Diskette;
        machine.Count[d] = static_cast<int>(m.Media.size());
    }
    return machine;
}

bool LoadScriptFile(const std::string& path, const std::vector<DriveMapping>& drives,
                    std::vector<ScriptAction>* actions, std::string* error) {
    // A stream opens a directory and then reads nothing from it.
    struct stat st {};
    std::string why;
    if (stat(path.c_str(), &st) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = "it is a directory";
    // Opened as binary, so the text arrives unchanged; ParseScript takes off the carriage return
    // of a CRLF line.
    std::ifstream in(path, std::ios::binary);
    // An earlier reason from stat is kept rather than replaced by the stream's.
    if (why.empty() && !in) why = std::strerror(errno);
    if (!why.empty()) {
        *error = "cannot read script " + path + ": " + why;
        return false;
    }
    std::stringstream text;
    // An empty file leaves the text empty, which parses as a script without actions.
    text << in.rdbuf();
    // Receives ParseScript's message, which already begins with the line number, so only the path
    // and a colon go before it.
    std::string line;
    if (ParseScript(text.str(), ScriptDrivesOf(drives), actions, &line)) return true;
    *error = path;
    *error += ':';
    *error += line;
    return false;
}
