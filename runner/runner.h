// The child-program runner: an archive program run as a child with a hook on
// the DOS service interrupt that shows the child's console output on one
// screen line and answers its unechoed single-key reads, and the exit
// procedure that puts the prior vector back at every end of the program.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "text/counted_string.h"

// The screen line that shows the child's output. Offset counts the
// characters put on the line since it was last cleared; 0 means it is
// cleared before the next output.
struct ChildOutputLine {
    int16_t StartColumn;
    int16_t Row;
    int16_t Offset;
};

extern ChildOutputLine OutputLine;
// The answer to the child's single-key reads, and the AX handed back for
// the read being handled (the answer with a high byte of 0).
extern uint8_t AnswerChar;
extern uint16_t AnswerWord;
// The INT 21h handler found at start-up; every call the hook does not
// handle goes on to it.
extern DosVector PriorVector;

// Once at program start: saves the vector and chains RunnerExit. Does not
// install the hook.
void RunnerInit();
// Runs the program file named by path (cut to 79 characters) with an empty
// command line, its output shown from column on row. The start request's
// error code when it fails, else the child's return word (termination type
// in the high byte, exit code in the low byte): 0 only for a normal end
// with exit code 0, after which the line is cleared.
int16_t RunProgram(int16_t column, int16_t row, TextView path);

// Both set the vector outright, whatever it holds.
void InstallDosHook();
void RemoveDosHook();
// The handler on the INT 21h vector while a child runs.
void DosCallHook(DosCall& call);
// One intercepted call on the installer's screen: the function number in
// the high byte of call; value is DX for function 02h, CX otherwise; text
// is the child's DS:DX.
void ShowChildOutput(uint16_t call, uint16_t value, const uint8_t* text);
// The exit procedure.
void RunnerExit();
