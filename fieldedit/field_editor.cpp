#include "fieldedit/field_editor.h"

#include "console/attributes.h"
#include "console/input.h"
#include "console/screen.h"
#include "platform/platform.h"
#include "text/text.h"

namespace {

constexpr uint8_t kBlank = ' ';
constexpr int16_t kLeft = -1;
constexpr int16_t kRight = 1;

constexpr KeyCode kBackspace = 8;
constexpr KeyCode kTab = 9;
constexpr KeyCode kShiftTab = 0x8F;
constexpr KeyCode kHome = 0xC7;
constexpr KeyCode kEnd = 0xCF;
constexpr KeyCode kIns = 0xD2;
constexpr KeyCode kDel = 0xD3;
constexpr KeyCode kClearField = 0xBF;  // F5
constexpr KeyCode kWordLeft = 0xF3;    // Ctrl-Left
constexpr KeyCode kWordRight = 0xF4;   // Ctrl-Right

// The working record of one EditField call. Positions count from 1, as the
// picture's letters do.
struct FieldEditState {
    uint8_t Column;
    uint8_t Row;
    uint8_t Kind;
    Text255 WorkText;
    Text255 Picture;
    int16_t FieldLength;
    int16_t Decimals;
    int16_t Position;
    int16_t CursorColumn;
    uint8_t ScrollOrigin;
    uint8_t DisplayWidth;
    uint8_t Attr;
    KeyCode Key;
    bool AtEdge;
    bool ClearOnFirstKey;
    bool Done;
    CursorState SavedCursor;
    // The shape ToggleInsertMode works on; SavedCursor stays as it was.
    CursorState Shape;
    // Whether any position is editable; and whether one is a B: such a
    // field is not rewritten after an edit, so what was typed under a B
    // stays unseen until the field scrolls.
    bool HasEditable;
    bool HasB;
};

bool Numeric(const FieldEditState& s) {
    return s.Kind == 'N';
}

int16_t TextLength(const FieldEditState& s) {
    return s.WorkText.Length();
}

bool OneCharacter(const FieldEditState& s) {
    return TextLength(s) == 1;
}

bool Editable(const FieldEditState& s, int16_t p) {
    return p >= 1 && p <= s.FieldLength && PictureChars.Has(s.Picture.At(static_cast<uint8_t>(p)));
}

uint8_t Letter(const FieldEditState& s, int16_t p) {
    return p >= 1 && p <= s.FieldLength ? s.Picture.At(static_cast<uint8_t>(p)) : uint8_t{0};
}

// 0 outside the text: no word character, no blank, no separator. So the
// place before the first position reads as the outside of a word.
uint8_t CharAt(const FieldEditState& s, int16_t p) {
    return p >= 1 && p <= TextLength(s) ? s.WorkText.At(static_cast<uint8_t>(p)) : uint8_t{0};
}

void SetChar(FieldEditState& s, int16_t p, uint8_t c) {
    if (p >= 1 && p <= TextLength(s)) s.WorkText.Put(static_cast<uint8_t>(p), c);
}

// A screen column the BIOS ignores (0) rather than one a byte wraps round to.
uint8_t ScreenColumn(int16_t column) {
    return column >= 1 && column <= 255 ? static_cast<uint8_t>(column) : uint8_t{0};
}

void PlaceCursor(const FieldEditState& s) {
    GotoXY(ScreenColumn(s.CursorColumn), s.Row);
}

// The part of text that lies on the field's row. WriteAt is teletype
// output: it would wrap the rest onto the next row, scroll the whole
// screen up from the last cell of row 25, and move the cursor for a bell,
// backspace, line feed or carriage return in the text (a block's default
// target can hold any byte). Those four show as blanks.
void WriteInRow(TextView text, uint8_t attr, uint8_t column, uint8_t row) {
    uint8_t last = row >= 25 ? 79 : 80;
    if (column < 1 || column > last) return;
    uint8_t shown[80];
    uint8_t n = 0;
    while (n < text.Length && column + n <= last) {
        uint8_t c = text.Chars[n];
        shown[n++] = c == 7 || c == 8 || c == 10 || c == 13 ? kBlank : c;
    }
    WriteAt(TextView{shown, n}, attr, column, row);
}

void WriteCell(const FieldEditState& s, uint8_t c, int16_t column) {
    WriteInRow(TextView{&c, 1}, s.Attr, ScreenColumn(column), s.Row);
}

// The first width characters of text, at most all of them.
void ShowField(TextView text, uint8_t width, uint8_t attr, uint8_t column, uint8_t row) {
    WriteInRow(TextView{text.Chars, width < text.Length ? width : text.Length}, attr, column, row);
}

// The visible window of WorkText, or all of it when the field does not
// scroll.
void ShowWindow(const FieldEditState& s) {
    uint8_t length = s.WorkText.Length();
    uint8_t from = s.DisplayWidth == 0 ? uint8_t{1} : s.ScrollOrigin;
    uint8_t count = 0;
    if (from <= length) {
        count = static_cast<uint8_t>(length - from + 1);
        if (s.DisplayWidth != 0 && s.DisplayWidth < count) count = s.DisplayWidth;
    }
    WriteInRow(TextView{s.WorkText.Chars + (from - 1), count}, s.Attr, s.Column, s.Row);
}

// Shifts the text right from p, losing its last character.
void InsertAt(FieldEditState& s, int16_t p, uint8_t c) {
    for (int16_t i = TextLength(s); i > p; --i)
        SetChar(s, i, CharAt(s, static_cast<int16_t>(i - 1)));
    SetChar(s, p, c);
}

// Shifts the text left onto p, filling its end.
void RemoveAt(FieldEditState& s, int16_t p, uint8_t fill) {
    int16_t length = TextLength(s);
    for (int16_t i = p; i < length; ++i) SetChar(s, i, CharAt(s, static_cast<int16_t>(i + 1)));
    SetChar(s, length, fill);
}

// Shifts the text before p right onto p, a blank coming in at the front.
void RemoveToFront(FieldEditState& s, int16_t p) {
    for (int16_t i = p; i > 1; --i) SetChar(s, i, CharAt(s, static_cast<int16_t>(i - 1)));
    SetChar(s, 1, kBlank);
}

bool CanMove(const FieldEditState& s, int16_t step) {
    return step < 0 ? s.Position > 1 : s.Position < s.FieldLength;
}

void ScrollStep(FieldEditState& s, int16_t step) {
    if (s.Position < s.ScrollOrigin || s.Position >= s.ScrollOrigin + s.DisplayWidth) {
        s.ScrollOrigin = static_cast<uint8_t>(s.ScrollOrigin + step);
        ShowWindow(s);
    } else {
        s.CursorColumn = static_cast<int16_t>(s.CursorColumn + step);
    }
}

// One step of the cursor and on over literals; a numeric field's literals
// are put back to its point on the way. A tone when the cursor is at an
// end already.
void StepOverLiterals(FieldEditState& s, int16_t step) {
    if (CanMove(s, step)) {
        do {
            s.Position = static_cast<int16_t>(s.Position + step);
            if (s.DisplayWidth != 0)
                ScrollStep(s, step);
            else
                s.CursorColumn = static_cast<int16_t>(s.CursorColumn + step);
            if (Editable(s, s.Position)) break;
            // A numeric field's literal is its point, whatever was typed
            // over it before.
            if (Numeric(s)) {
                SetChar(s, s.Position, '.');
                WriteCell(s, '.', s.CursorColumn);
            }
        } while (CanMove(s, step));
    } else if (!(ExtendedKey && s.Key == kEnd) && !OneCharacter(s)) {
        EdgeTone();
    }
    s.AtEdge = s.Position == 1 || s.Position == s.FieldLength;
}

void MoveCursor(FieldEditState& s, int16_t step) {
    // Literals at an end of the field: back to the last editable position,
    // with a tone and the edge marked for every turn. A picture without an
    // editable position has nowhere to go back to.
    uint16_t turns = 0;
    StepOverLiterals(s, step);
    while (!Editable(s, s.Position) && s.HasEditable) {
        step = static_cast<int16_t>(-step);
        ++turns;
        StepOverLiterals(s, step);
    }
    for (; turns > 0; --turns) {
        s.AtEdge = true;
        EdgeTone();
    }
}

// The cursor onto the first editable position from where it stands.
void SkipLiterals(FieldEditState& s) {
    if (!s.HasEditable) return;
    while (!Editable(s, s.Position)) MoveCursor(s, kRight);
}

void FixLiterals(FieldEditState& s, int16_t direction) {
    if (direction == kRight) {
        // A literal pushes the character that landed on it one further on;
        // on the last position of the field that character goes on into
        // the text behind the field, or is lost with the text's end.
        for (int16_t i = static_cast<int16_t>(s.Position + 1); i <= s.FieldLength; ++i) {
            if (Editable(s, i)) continue;
            if (i < TextLength(s)) SetChar(s, static_cast<int16_t>(i + 1), CharAt(s, i));
            SetChar(s, i, Letter(s, i));
        }
    } else {
        for (int16_t i = s.FieldLength; i >= s.Position && i >= 2; --i) {
            if (Editable(s, i)) continue;
            SetChar(s, static_cast<int16_t>(i - 1), CharAt(s, i));
            SetChar(s, i, Letter(s, i));
        }
        if (s.FieldLength >= 1 && !Editable(s, 1)) SetChar(s, 1, Letter(s, 1));
    }
}

// The integer part typed so far, reformatted with the picture's decimals;
// the cursor goes on at the first decimal.
void PutPoint(FieldEditState& s) {
    if (s.Decimals == 0 || s.Position > s.FieldLength - s.Decimals) {
        RefuseTone();
        return;
    }
    bool minus = CharPos(s.WorkText, '-') != 0;
    double value = TextToReal(TextView{s.WorkText.Chars, static_cast<uint8_t>(s.Position - 1)});
    Text255 q = RealToText(value, s.FieldLength, s.Decimals);
    // Only a text not in display form (an exponent, say) can give more
    // than the field holds; it stays as it is.
    if (q.Length() != s.FieldLength) {
        RefuseTone();
        return;
    }
    for (int16_t i = 1; i <= s.FieldLength; ++i) SetChar(s, i, q.At(static_cast<uint8_t>(i)));
    s.Position = static_cast<int16_t>(s.FieldLength - s.Decimals);
    // RealToText drops the sign of a zero; a typed "-0" keeps it.
    if (minus && TextToReal(q) == 0 && s.Position > 2)
        SetChar(s, static_cast<int16_t>(s.Position - 2), '-');
    s.CursorColumn = static_cast<int16_t>(s.Column + s.Position);
    ++s.Position;
    ShowWindow(s);
}

void PutChar(FieldEditState& s, uint8_t c) {
    if (InsertMode && !Numeric(s)) {
        InsertAt(s, s.Position, c);
        FixLiterals(s, kRight);
        MoveCursor(s, kRight);
        if (!s.HasB) ShowWindow(s);
    } else if (Numeric(s) && c == '.') {
        PutPoint(s);
    } else {
        bool hidden = Letter(s, s.Position) == 'B';
        SetChar(s, s.Position, c);
        WriteCell(s, hidden ? kBlank : c, s.CursorColumn);
        MoveCursor(s, kRight);
    }
    PlaceCursor(s);
}

bool WordStart(const FieldEditState& s) {
    return s.Position == 1 || WordSeparators.Has(CharAt(s, static_cast<int16_t>(s.Position - 1)));
}

// An ordinary character: checked and converted by the picture letter under
// the cursor.
void TypeChar(FieldEditState& s) {
    uint8_t c = s.Key;
    if (s.ClearOnFirstKey && c != kBlank && NumericChars.Has(c)) {
        RepeatChar(s.WorkText, TextLength(s), kBlank);
        WriteInRow(s.WorkText, s.Attr, s.Column, s.Row);
        s.ClearOnFirstKey = false;
        PlaceCursor(s);
    }
    if (!Editable(s, s.Position)) return;
    bool accepted = true;
    switch (Letter(s, s.Position)) {
        case '#':
        case 'Z':
            accepted = NumericChars.Has(c) && (c != kBlank || s.Kind == 'C');
            break;
        case 'A':
            accepted = LetterChars.Has(c);
            break;
        case 'U':
            c = UpperChar(c);
            break;
        case 'L':
            c = LowerChar(c);
            break;
        case 'S':
            if (WordStart(s)) c = LowerChar(c) == c ? UpperChar(c) : LowerChar(c);
            break;
        default:  // X and B take the character as typed
            break;
    }
    if (accepted)
        PutChar(s, c);
    else
        RefuseTone();
}

bool NonBlankFrom(const FieldEditState& s, int16_t p) {
    for (int16_t i = p; i <= TextLength(s); ++i)
        if (CharAt(s, i) != kBlank) return true;
    return false;
}

void EndKey(FieldEditState& s) {
    MoveCursor(s, kRight);
    // End onto a blank last position leaves the cursor there.
    if (s.AtEdge && CharAt(s, s.Position) == kBlank) return;
    if (NonBlankFrom(s, s.Position)) {
        int16_t used = TrimRight(s.WorkText).Length();
        do MoveCursor(s, kRight);
        while (!s.AtEdge && s.Position <= used);
    } else {
        do MoveCursor(s, kRight);
        while (!s.AtEdge);
    }
}

void WordLeft(FieldEditState& s) {
    if (!WordChars.Has(CharAt(s, static_cast<int16_t>(s.Position - 1)))) {
        do MoveCursor(s, kLeft);
        while (!WordChars.Has(CharAt(s, s.Position)) && !s.AtEdge);
    }
    while (WordChars.Has(CharAt(s, static_cast<int16_t>(s.Position - 1))) && !s.AtEdge)
        MoveCursor(s, kLeft);
}

void WordRight(FieldEditState& s) {
    if (WordChars.Has(CharAt(s, s.Position))) {
        do MoveCursor(s, kRight);
        while (WordChars.Has(CharAt(s, static_cast<int16_t>(s.Position - 1))) && !s.AtEdge);
    }
    while (!WordChars.Has(CharAt(s, s.Position)) && !s.AtEdge) MoveCursor(s, kRight);
    if (!s.AtEdge) return;
    // Back over a blank tail. Literals before the first editable position
    // bounce the cursor back, so the walk also ends where it stops moving.
    while (CharAt(s, s.Position) == kBlank && s.Position != 1) {
        int16_t before = s.Position;
        MoveCursor(s, kLeft);
        if (s.Position == before) break;
    }
}

// Backspace in a text field also takes back the character it moves onto.
bool BackspaceKey(FieldEditState& s) {
    MoveCursor(s, kLeft);
    if (s.Kind != 'C') return false;
    if (!Editable(s, s.Position)) return true;
    if (InsertMode) {
        RemoveAt(s, s.Position, kBlank);
        FixLiterals(s, kLeft);
    } else {
        SetChar(s, s.Position, kBlank);
    }
    return true;
}

void TabKey(FieldEditState& s, int16_t step) {
    for (int16_t n = 0; n < TabStep; ++n) MoveCursor(s, step);
}

// The cursor back to the start of the field, the field unscrolled; true
// when it had scrolled.
bool BackToStart(FieldEditState& s) {
    bool scrolled = s.ScrollOrigin > 1;
    s.Position = 1;
    s.CursorColumn = s.Column;
    s.ScrollOrigin = 1;
    SkipLiterals(s);
    return scrolled;
}

// A numeric field closes up towards its point: the integer part from the
// front, the decimals with zeros from the back.
void DelKey(FieldEditState& s) {
    if (!Editable(s, s.Position)) return;
    if (!Numeric(s)) {
        RemoveAt(s, s.Position, kBlank);
        FixLiterals(s, kLeft);
    } else if (s.Position > s.FieldLength - s.Decimals) {
        RemoveAt(s, s.Position, '0');
    } else {
        RemoveToFront(s, s.Position);
    }
}

// The editable positions from the cursor on are blanked.
void ClearFieldKey(FieldEditState& s) {
    for (int16_t p = s.Position; p <= s.FieldLength; ++p)
        if (Editable(s, p)) SetChar(s, p, kBlank);
    BackToStart(s);
}

// Control and extended keys; true when the text changed and the field is to
// be shown again.
bool EditKey(FieldEditState& s) {
    switch (s.Key) {
        case kBackspace:
            return BackspaceKey(s);
        case KeyLeft:
            MoveCursor(s, kLeft);
            return false;
        case KeyRight:
            MoveCursor(s, kRight);
            return false;
        case kTab:
            TabKey(s, kRight);
            return false;
        case kShiftTab:
            TabKey(s, kLeft);
            return false;
        case kHome:
            return BackToStart(s);
        case kEnd:
            EndKey(s);
            return false;
        case kDel:
            DelKey(s);
            return true;
        case kIns:
            ToggleInsertMode(s.Shape);
            return false;
        case kClearField:
            ClearFieldKey(s);
            return true;
        case kWordLeft:
            WordLeft(s);
            return false;
        case kWordRight:
            WordRight(s);
            return false;
        default:
            return false;
    }
}

void EditLoop(FieldEditState& s) {
    s.Done = false;
    LastKey = 0;
    s.Position = 1;
    s.CursorColumn = s.Column;
    SkipLiterals(s);
    PlaceCursor(s);
    for (;;) {
        s.Key = GetKey();
        if (s.Key == KeyEnter || s.Key == KeyEsc || (ExtendedKey && ExitKeys.Has(s.Key))) {
            LastKey = s.Key;
            s.Done = true;
        } else if (ExtendedKey || s.Key < 32) {
            s.AtEdge = false;
            s.ClearOnFirstKey = false;
            if (EditKey(s) && !s.HasB) ShowWindow(s);
            PlaceCursor(s);
        } else {
            TypeChar(s);
        }
        if (s.Done) return;
        // A one-character field is done with its first key; Ins only
        // changes the mode it will be typed in.
        if (OneCharacter(s) && !(ExtendedKey && s.Key == kIns)) return;
    }
}

// A numeric field's text as a value that fits the picture; false when it is
// not a number or too long.
bool ReadValue(const FieldEditState& s, Text255& result) {
    Text255 q = StripBlanks(s.WorkText);
    if (q.Length() > 0 && q.At(1) == '.') {
        Text255 led = MakeText(Lit("0"));
        led += q;
        q = led;
    }
    double value = 0;
    if (!ReadReal(q, &value)) return false;
    q = RealToText(value, s.FieldLength, s.Decimals);
    if (q.Length() > s.FieldLength) return false;
    result = q;
    return true;
}

}  // namespace

void EditField(uint8_t column, uint8_t row, Text255& text, uint8_t kind, TextView picture,
               uint8_t width, uint8_t attr) {
    FieldEditState s;
    s.Column = column;
    s.Row = row;
    s.Kind = kind;
    s.Attr = ChoiceAttr;
    s.Key = 0;
    s.AtEdge = false;
    s.Done = false;
    s.Decimals = 0;
    s.Position = 1;
    s.CursorColumn = column;
    ShowField(text, width, ChoiceAttr, column, row);
    ReadCursorState(s.SavedCursor);
    s.Picture = ExpandPicture(picture);
    s.FieldLength = s.Picture.Length();
    s.WorkText = text;
    // A text shorter than its picture gets blanks for the positions it
    // lacks, so every position of the field has its character.
    while (TextLength(s) < s.FieldLength) s.WorkText += kBlank;
    s.ScrollOrigin = 1;
    s.DisplayWidth = width;
    s.ClearOnFirstKey = false;
    s.HasEditable = false;
    s.HasB = false;
    for (int16_t p = 1; p <= s.FieldLength; ++p) {
        if (Editable(s, p)) s.HasEditable = true;
        if (Letter(s, p) == 'B') s.HasB = true;
    }

    // Toggled twice over: the mode stays, the cursor takes its shape.
    s.Shape = s.SavedCursor;
    InsertMode = !InsertMode;
    ToggleInsertMode(s.Shape);

    uint8_t shownWidth = width;
    if (kind != 'N') {
        EditLoop(s);
        text.Clear();
        for (int16_t p = 1; p <= s.FieldLength; ++p)
            if (Editable(s, p)) text += CharAt(s, p);
    } else {
        s.DisplayWidth = 0;
        s.ClearOnFirstKey = true;
        for (int16_t p = 1; p <= s.FieldLength; ++p) {
            if (s.Picture.At(static_cast<uint8_t>(p)) == '.') {
                s.Decimals = static_cast<int16_t>(s.FieldLength - p);
                break;
            }
        }
        // Esc ends the key loop, not the check.
        Text255 value;
        for (;;) {
            EditLoop(s);
            if (ReadValue(s, value)) break;
            RefuseTone();
        }
        text = value;
        // Shown once more in the caller's attribute, reformatted.
        shownWidth = static_cast<uint8_t>(s.FieldLength);
    }

    // The cells held the picture's literals while editing; the text without
    // them is shorter, so blanks cover the rest of what was drawn.
    ShowField(PadText(text, s.WorkText.Length(), true), shownWidth, attr == 0 ? ChoiceAttr : attr,
              column, row);
    SetCursorShape(s.SavedCursor);
}
void RefuseTone() {
    PlayTone(1000, 0.1);
}

void EdgeTone() {
    PlayTone(6000, 0.01);
}
