/*
 * Passes line-by-line file work to the DOS calls, using the handle that opening or creating stored
 * in the TextFile.
 */
#include "fsutil/text_file.h"

#include "platform/platform.h"

namespace {

// Inlined so the stop's report names the place of the failed operation.
[[gnu::always_inline]] inline void Guard(uint8_t result) {
    if (result != 0) DosRunError(result);
}

}  // namespace

// Reads, writes and the close use the handle without a test of their own, so the caller must see 0
// here first.
uint8_t OpenTextFile(TextFile& file, TextView name) {
    return DosOpenText(name.Chars, name.Length, &file.Handle);
}

uint8_t CreateTextFile(TextFile& file, TextView name) {
    return DosCreateText(name.Chars, name.Length, &file.Handle);
}

void ReadTextLine(TextFile& file, Text255& line) {
    Guard(DosReadLine(file.Handle, line.Raw(), 255));
}

bool TextFileEnded(TextFile& file) {
    // Starts as true so that a flag left unset ends a reading loop instead of prolonging it.
    bool ended = true;
    Guard(DosAtEof(file.Handle, &ended));
    return ended;
}

void WriteTextLine(TextFile& file, TextView line) {
    Guard(DosWriteLine(file.Handle, line.Chars, line.Length));
}

void CloseTextFile(TextFile& file) {
    Guard(DosCloseText(file.Handle));
}

void RenameFile(TextView from, TextView to) {
    Guard(DosRename(from.Chars, from.Length, to.Chars, to.Length));
}

uint8_t DeleteFile(TextView name) {
    return DosDelete(name.Chars, name.Length);
}
