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
    int Drive = 0, Diskette = 0;  // Insert: 1 = A; 0 takes the diskette out
    uint32_t Milliseconds = 0;    // Wait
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

struct DriveMapping;
// Reads and parses a script file for a machine with these drives; false
// with "cannot read script PATH: why" or "PATH:LINE: what is wrong".
bool LoadScriptFile(const std::string& path, const std::vector<DriveMapping>& drives,
                    std::vector<ScriptAction>* actions, std::string* error);
