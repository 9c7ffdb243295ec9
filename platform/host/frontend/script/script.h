// Scripts: the input of a run without a terminal, one action a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScriptAction {
    enum Kind { Key, Type, Click, Move, Insert, Wait, Expect, Dump, Break } Kind = Key;
    int Line = 0;
    std::vector<uint16_t> Keys;   // Key, Type: BIOS words in order
    std::string Text;             // Expect: UTF-8; Dump: file name
    uint16_t Buttons = 0;         // Click: bit 0 left, 1 right, 2 middle
    int Dx = 0, Dy = 0;           // Move: cells
    int Drive = 0, Diskette = 0;  // Insert: 1 = A; 0 takes the diskette out; Asked
    uint32_t Milliseconds = 0;    // Wait

    // Insert: the diskette the disk-swap prompt on the screen names when
    // the action comes (AskedDiskette), so that one script serves every
    // layout of the product on diskettes.
    static constexpr int Asked = -1;
    // Insert, asked: `insert X asked always`, a standing order: from then on
    // every prompt for a diskette in the drive gets the one it asks for, as
    // many prompts as the layout makes.
    bool Always = false;
};

// The diskette drives of the machine, for checking insert actions.
struct ScriptDrives {
    bool Diskette[27] = {};
    int Count[27] = {};
};

// Parses a whole script. On the first bad line returns false with
// "LINE: what is wrong".
bool ParseScript(const std::string& text, const ScriptDrives& drives,
                 std::vector<ScriptAction>* actions, std::string* error);

// The diskette an `insert X asked` puts in, read off `screen`; `*why` says
// what is wrong when it cannot (no prompt asks, or for one the drive does
// not have): the run then fails as a script does.
struct ScreenImage;
bool AskedInsert(const ScreenImage& screen, const ScriptAction& action, int count, int* diskette,
                 std::string* why);

struct DriveMapping;
// The diskette drives of a machine with these drives.
ScriptDrives ScriptDrivesOf(const std::vector<DriveMapping>& drives);
// Reads and parses a script file for a machine with these drives; false
// with "cannot read script PATH: why" or "PATH:LINE: what is wrong".
bool LoadScriptFile(const std::string& path, const std::vector<DriveMapping>& drives,
                    std::vector<ScriptAction>* actions, std::string* error);
