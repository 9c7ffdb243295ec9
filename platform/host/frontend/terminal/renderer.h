// The virtual PC's text screen drawn in a terminal: the bytes that bring the
// terminal from the image it shows to a new one, redrawing only what changed.
// Pure: the caller writes the bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/vpc/screen_image.h"

struct RendererOptions {
    // The Linux console cannot blink text and shows attribute bit 7 as a
    // bright background, as a CGA does with blinking switched off.
    bool BlinkAsBrightBackground = false;
};

class ScreenRenderer {
  public:
    explicit ScreenRenderer(RendererOptions options = {}) : options_(options) {}

    // Switches the terminal into the modes the screen is drawn in (its
    // alternate screen, no autowrap so the last cell never scrolls, mouse
    // reports) and forgets what it showed. LeaveSequence undoes each of
    // them, in reverse order.
    std::string EnterSequence();
    std::string LeaveSequence() const;

    // Appends to `out` what brings the terminal from the last image rendered
    // to `now`; nothing when they are the same.
    void Render(const ScreenImage& now, std::string* out);
    // The next Render redraws everything: the terminal was disturbed.
    void Invalidate();

  private:
    struct Pen {
        int Foreground = -1;  // ANSI colour 0-15; -1 while the terminal's is unknown
        int Background = -1;
        bool Blink = false;
        bool operator==(const Pen&) const = default;
    };
    Pen PenFor(uint8_t attr) const;
    void DrawRow(const ScreenImage& now, int row, int first, int last, std::string* out);
    void MoveTo(const ScreenImage& now, int row, int column, std::string* out);
    void SetPen(uint8_t attr, std::string* out);
    void UpdateCursor(const ScreenImage& now, std::string* out);

    RendererOptions options_;
    ScreenImage shown_;
    bool valid_ = false;
    // The terminal's cursor, 0-based; -1 where unknown (the column after the
    // last one has been written, everything after a disturbance).
    int row_ = -1;
    int column_ = -1;
    Pen pen_;
    int cursorVisible_ = -1;
    int cursorStyle_ = -1;
};
