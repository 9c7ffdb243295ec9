// Screen primitives: texts at a place in an attribute, boxes with frames and
// shadows, the speaker's tones and the text cursor's shapes.
#pragma once

#include <cstdint>

#include "text/counted_string.h"

// Four bytes in the video BIOS's order.
struct CursorState {
    uint8_t StartLine;
    uint8_t EndLine;
    uint8_t Row;
    uint8_t Column;
};
static_assert(sizeof(CursorState) == 4, "a cursor state is four bytes");

extern CursorState StartupCursor;
extern CursorState NormalCursor;
extern CursorState InsertCursor;
extern CursorState HiddenCursor;
extern bool InsertMode;

void WriteAt(TextView text, uint8_t attr, uint8_t column, uint8_t row);
void ClearScreen(uint8_t attr);
void DrawBox(uint8_t attr, uint8_t left, uint8_t top, uint8_t width, uint8_t height, bool framed,
             bool shadow);
void ClearBox(uint8_t attr, uint8_t left, uint8_t top, uint8_t width, uint8_t height);
void PlayTone(uint16_t frequency, double seconds);
void Beep(uint8_t kind);
void SetCursorShape(const CursorState& state);
void ReadCursorState(CursorState& state);
void ToggleInsertMode(CursorState& state);
