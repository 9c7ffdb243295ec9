// A terminal session written down as a script for --script: what the user
// did, each input preceded by an expect of the line the program showed when
// it waited for it, so a replay acts on the same screens. Pure: the front
// end tells it what happened, in order, and asks for the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/vpc/screen_image.h"

// The script's name of a keystroke, as `key` takes it ("Enter", "F3",
// "a"); empty when the script language has none.
std::string ScriptKeyName(uint16_t biosWord);

// The text an expect before a key looks for: the row the cursor is on, or,
// when that row is blank, the message line at the foot; of that row the
// longest text between frame characters, trimmed.
std::string PromptLine(const ScreenImage& screen);

class SessionRecorder {
  public:
    // Lines written at the top, as comments.
    explicit SessionRecorder(std::vector<std::string> header = {}) : header_(std::move(header)) {}

    // The program waits for input with this screen shown.
    void Waiting(const ScreenImage& screen);
    // What the user did, as the PC received it.
    void Key(uint16_t biosWord);
    void Break();
    void Buttons(uint8_t held);  // the mouse buttons now down (bit 0 left)
    void Move(int columns, int rows);
    void Insert(int drive, int diskette);  // 1 = A; 0 takes it out

    // The script so far, with whatever input is still being gathered.
    std::string Script() const;

  private:
    struct Pending {
        std::vector<uint16_t> Keys;
        int Dx = 0, Dy = 0;
        bool Moved = false;
        uint8_t Click = 0;  // every button of a press held so far
        bool Pressing = false;
    };
    // Input that comes after a wait starts a new step with its expect;
    // input that comes without the program waiting in between was in the
    // machine together and stays together.
    void BeginInput();
    void FlushKeys(std::vector<std::string>* lines, Pending* p) const;
    void FlushMove(std::vector<std::string>* lines, Pending* p) const;
    void FlushAll(std::vector<std::string>* lines, Pending* p) const;

    std::vector<std::string> header_;
    std::vector<std::string> lines_;
    Pending pending_;
    std::string prompt_;
    bool waited_ = false;
};
