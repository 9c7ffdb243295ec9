// Runs under DOS: the installer's INT 24h handler. Called as DOS calls it,
// it answers Fail where DOS allows that and Ignore otherwise; a request
// that meets a critical error comes back as 150 + the error's number; a
// child finds DOS's own INT 23h handler, so that a break ends the child and
// not the installer, and the installer's INT 24h, so that its critical
// errors fail at once too; the installer's are back after it. A fatal-error
// stop leaves the cursor as the program found it.
// (DOSBox's own INT 23h also cancels the commands it was started with, so
// the child's break itself cannot be shown here.)
#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
#include "platform/dos/vectors.h"
#include "platform/platform.h"
#include "tests/dos/check_report.h"
#include "text/text.h"

extern "C" {
void kestral_install_handlers();
void kestral_int24();
void fake21();
extern uint16_t fake21_prior[2];
extern uint16_t fake21_number;
extern uint8_t fake21_answer;
extern uint8_t fake21_old_dos;
extern uint16_t fake21_handle;
}

namespace {

// INT 24h as DOS raises it: AH the allowed answers, DI's low byte the
// error; AL the handler's answer.
uint8_t Raise24(uint8_t allowed, uint8_t error) {
    uint16_t ax = static_cast<uint16_t>(allowed << 8);
    uint16_t di = error;
    asm volatile("pushw %%bp\n\tint $0x24\n\tpopw %%bp" : "+a"(ax) : "D"(di) : "memory", "cc");
    return static_cast<uint8_t>(ax);
}

// What the child noted: its INT 23h and 24h vectors, as hex text.
Text255 ChildNote() {
    Text255 t;
    t.Clear();
    uint8_t handle = 0;
    if (DosOpenText(Lit("VECTORS.TXT").Chars, 11, &handle) != 0) return t;
    DosReadLine(handle, t.Raw(), 255);
    DosCloseText(handle);
    return t;
}

Text255 Hex(uint16_t v) {
    Text255 t;
    t.Clear();
    for (int i = 12; i >= 0; i -= 4) t += static_cast<uint8_t>("0123456789ABCDEF"[(v >> i) & 15]);
    return t;
}

}  // namespace

using namespace dos_check;

extern "C" int main() {
    uint16_t dos23[2];
    GetVector(0x23, dos23);
    kestral_install_handlers();
    uint16_t ours[2];
    GetVector(0x24, ours);
    Check("INT 24h is the installer's",
          ours[0] == static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&kestral_int24)), 1);

    Check("Fail allowed: Fail", Raise24(0x38, 2), 3);
    Check("only Ignore allowed: Ignore", Raise24(0x20, 2), 0);
    Check("nothing allowed: Ignore", Raise24(0x00, 2), 0);

    // Requests that meet a critical error on the way.
    GetVector(0x21, fake21_prior);
    SetVector(0x21, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&fake21)), CodeSegment());
    const struct {
        uint16_t number;
        int32_t result;
    } cases[] = {{0, 150}, {2, 152}, {12, 162}};
    for (const auto& c : cases) {
        fake21_number = c.number;
        Check("mkdir with a critical error", DosMkDir(Lit("A:\\NEW").Chars, 6), c.result);
        Check("the handler said Fail", fake21_answer, 3);
    }
    // DOS before 3.1 has no Fail: the handler's Ignore lets the create go
    // on, and the handle DOS gave back is closed before the error is told.
    fake21_old_dos = 1;
    fake21_number = 2;
    uint8_t handle = 0xFF;
    Check("create before DOS 3.1 with a critical error",
          DosCreateText(Lit("CONFIG.$$$").Chars, 10, &handle), 152);
    Check("the handler said Ignore", fake21_answer, 0);
    Check("DOS gave a handle", fake21_handle != 0xFFFF, 1);
    Registers close{0x3E00, fake21_handle, 0, 0, 0, 0, false};
    Int21(close);
    Check("that handle is closed already", close.Carry && close.AX == 6, 1);
    fake21_old_dos = 0;
    SetVector(0x21, fake21_prior[0], fake21_prior[1]);
    // The note does not outlive its request.
    Check("mkdir", DosMkDir(Lit("CRIT").Chars, 4), 0);
    Check("mkdir of a name that exists", DosMkDir(Lit("CRIT").Chars, 4), 5);

    // A child inherits DOS's break handler and the installer's critical
    // error handler.
    Text255 want = Hex(dos23[1]);
    want += Lit(":");
    want += Hex(dos23[0]);
    want += Lit(" ");
    want += Hex(ours[1]);
    want += Lit(":");
    want += Hex(ours[0]);
    Check("child runs", DosExec(Lit("VECTORS.COM").Chars, 11, nullptr, 0), 0);
    Check("the child's vectors", ChildNote(), want);
    GetVector(0x24, ours);
    Check("INT 24h is the installer's again",
          ours[0] == static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&kestral_int24)), 1);

    // The fatal-error stop of a program that hid the cursor.
    BiosSetCursorType(BiosVideoPage(), 0x06, 0x07);
    uint8_t ran = DosExec(Lit("RUNERR.COM").Chars, 10, nullptr, 0);
    // The child's report has no line end of its own.
    Write("\r\n", 2);
    Check("run-error child runs", ran, 0);
    Check("its exit code", DosChildReturnWord() & 0xFF, 204);
    uint8_t start = 0, end = 0, row = 0, column = 0;
    BiosReadCursor(BiosVideoPage(), &start, &end, &row, &column);
    Check("the cursor after a fatal-error stop", Hex(static_cast<uint16_t>(start << 8 | end)),
          Lit("0607"));
    return Done();
}
