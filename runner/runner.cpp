#include "runner/runner.h"

ChildOutputLine OutputLine;
uint8_t AnswerChar;
uint16_t AnswerWord;
DosVector PriorVector;

namespace {

constexpr int16_t OffsetMax = 32767;

// One intercepted write at a time passes through here on its way to the
// screen.
CountedString<255> LineBuffer;
ExitProcedure SavedExitProc;
const uint8_t EmptyCommandLine[1] = {0};

// A place outside the screen leaves the cursor where it is, and so must a
// column the console's byte could not even hold.
void PlaceCursor(int32_t column, int16_t row) {
    if (column < 1 || column > 255 || row < 1 || row > 255) return;
    GotoXY(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
}

// A line that runs on for ever must not wrap round to a small offset and
// land back inside the row.
int16_t Advanced(int16_t offset, uint16_t count) {
    int32_t sum = static_cast<int32_t>(offset) + count;
    return sum > OffsetMax ? OffsetMax : static_cast<int16_t>(sum);
}

// Writes count characters through the line buffer, at most its 255 at a
// time; true when a carriage return was among them.
bool ShowThroughBuffer(const uint8_t* text, uint16_t count) {
    bool carriageReturn = false;
    uint16_t done = 0;
    while (done < count) {
        uint16_t left = static_cast<uint16_t>(count - done);
        uint8_t n = left > 255 ? 255 : static_cast<uint8_t>(left);
        for (uint8_t i = 0; i < n; ++i) {
            uint8_t c = text[done + i];
            if (c == 0x0D) carriageReturn = true;
            LineBuffer.Chars[i] = c;
        }
        LineBuffer.Len = n;
        WriteChars(LineBuffer.Chars, n);
        done = static_cast<uint16_t>(done + n);
    }
    return carriageReturn;
}

void ShowCharacter(uint8_t c) {
    ChildOutputLine& line = OutputLine;
    if (c >= 0x20) {
        int32_t column = static_cast<int32_t>(line.StartColumn) + line.Offset;
        if (column > 80) {
            // Column 80 keeps changing, so the user sees the line is alive.
            PlaceCursor(80, line.Row);
            uint8_t mark = (column & 1) ? 'o' : 'O';
            WriteChars(&mark, 1);
        } else {
            PlaceCursor(column, line.Row);
            WriteChars(&c, 1);
        }
        // At the top the offset steps back and forth, so the letters in
        // column 80 still alternate.
        line.Offset = line.Offset == OffsetMax ? static_cast<int16_t>(OffsetMax - 1)
                                               : static_cast<int16_t>(line.Offset + 1);
    } else if (c == 0x0D) {
        line.Offset = 0;
    }
}

}  // namespace

void RunnerInit() {
    OutputLine.Offset = 0;
    PriorVector = DosGetIntVec21();
    SavedExitProc = GetExitProc();
    SetExitProc(RunnerExit);
}

void InstallDosHook() {
    DosSetIntVec21(DosCallHook);
}

void RemoveDosHook() {
    DosSetIntVec21(PriorVector);
}

int16_t RunProgram(int16_t column, int16_t row, TextView path) {
    CountedString<79> name;
    name = path;
    AnswerChar = 'Y';
    OutputLine.StartColumn = column;
    OutputLine.Row = row;
    OutputLine.Offset = 0;
    InstallDosHook();
    uint8_t rc = DosExec(name.Chars, name.Length(), EmptyCommandLine, 0);
    int16_t result = rc;
    if (rc == 0) result = static_cast<int16_t>(DosChildReturnWord());
    RemoveDosHook();
    // After a success the child's last words go; after a failure they stay
    // for the user to read beside the caller's message.
    if (result == 0) {
        PlaceCursor(column, row);
        ClrEol();
    }
    return result;
}

void DosCallHook(DosCall& call) {
    uint8_t function = static_cast<uint8_t>(call.AX >> 8);
    bool handled;
    if (function == 0x40)
        handled = call.BX == 1;
    else
        handled = function == 0x02 || function == 0x08 || function == 0x09;
    if (!handled) {
        DosChainCall(PriorVector, call);
        return;
    }
    ShowChildOutput(call.AX, function == 0x02 ? call.DX : call.CX, call.Data);
    if (function == 0x08) call.AX = AnswerWord;
    call.Carry = false;
}

void ShowChildOutput(uint16_t call, uint16_t value, const uint8_t* text) {
    // The console's own system calls must reach DOS, not come back here.
    RemoveDosHook();
    ChildOutputLine& line = OutputLine;
    if (line.Offset == 0) {
        PlaceCursor(line.StartColumn, line.Row);
        ClrEol();
    }
    switch (call >> 8) {
        case 0x02:
            ShowCharacter(static_cast<uint8_t>(value & 0xFF));
            break;
        case 0x08:
            AnswerWord = AnswerChar;
            break;
        case 0x09: {
            uint16_t n = 0;
            while (n < 0xFFFF && text[n] != '$') ++n;
            PlaceCursor(static_cast<int32_t>(line.StartColumn) + line.Offset, line.Row);
            bool carriageReturn = ShowThroughBuffer(text, n);
            line.Offset = carriageReturn ? 0 : Advanced(line.Offset, n);
            break;
        }
        case 0x40: {
            // Follows on from where the last output left the cursor.
            bool carriageReturn = ShowThroughBuffer(text, value);
            line.Offset = carriageReturn ? 0 : Advanced(line.Offset, value);
            break;
        }
        default:
            break;
    }
    InstallDosHook();
}

void RunnerExit() {
    SetExitProc(SavedExitProc);
    RemoveDosHook();
}
