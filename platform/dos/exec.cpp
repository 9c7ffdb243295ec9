// Programs run from the DOS build (INT 21h functions 4B00h and 4Dh), and
// the INT 21h vector as the runner sees it: null while it holds DOS's own
// handler, the runner's hook while that is installed. Installing a hook
// points the real vector at the entry in hook21.S, which hands the calls
// it takes to the hook.
#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
#include "platform/dos/vectors.h"
#include "platform/platform.h"

extern "C" {
void kestral_hook21();
void kestral_guard21();
extern uint16_t kestral_hook_ax, kestral_hook_bx, kestral_hook_cx, kestral_hook_dx;
extern uint16_t kestral_hook_ds, kestral_hook_result;
// The vectors of INT 23h and 24h that a child inherits: DOS's own while it
// runs, the installer's again after (the DOS build's start-up installs
// them; a program without them has nothing to swap).
[[gnu::weak]] void kestral_child_vectors(bool forChild);
}

namespace {

DosVector vector21 = nullptr;
bool entryInstalled = false;
uint16_t prior21[2];

// Where the stack is kept across the run of a child: DOS 2 gives back no
// register but CS and IP, so this is reached through CS.
[[gnu::used, gnu::section(".csdata")]] uint16_t savedSs asm("kestral_saved_ss");
[[gnu::used, gnu::section(".csdata")]] uint32_t savedEsp asm("kestral_saved_esp");

// The FCBs a child finds in its PSP: no drive, a blank name.
const uint8_t kBlankFcb[20] = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// DOS's own handler: the call made as the interrupt it is.
void CallDos(DosCall& call) {
    Registers r{call.AX, call.BX, call.CX, call.DX, 0, 0, false};
    if ((call.AX >> 8) == 0x09 || (call.AX >> 8) == 0x40)
        r.DX = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(call.Data));
    Int21(r);
    call.AX = r.AX;
    call.BX = r.BX;
    call.CX = r.CX;
    call.DX = r.DX;
    call.Carry = r.Carry;
}

}  // namespace

// Called from hook21.S on the hook's own stack, with the child's call in
// the kestral_hook_ variables. The child's text lies in its own segment:
// it is copied in, a piece at a time, for the hook to show.
extern "C" void kestral_hook_dispatch() {
    static uint8_t text[256];
    uint8_t function = static_cast<uint8_t>(kestral_hook_ax >> 8);
    DosCall call{kestral_hook_ax, kestral_hook_bx, kestral_hook_cx, kestral_hook_dx, text, false};
    if (function == 0x40) {
        uint16_t done = 0;
        do {
            uint16_t n = static_cast<uint16_t>(kestral_hook_cx - done);
            if (n > 255) n = 255;
            for (uint16_t i = 0; i < n; ++i)
                text[i] =
                    FarPeek(kestral_hook_ds, static_cast<uint16_t>(kestral_hook_dx + done + i));
            call.CX = n;
            if (vector21) vector21(call);
            done = static_cast<uint16_t>(done + n);
        } while (done < kestral_hook_cx);
    } else if (function == 0x09) {
        uint16_t n = 0;
        while (n < 255 &&
               FarPeek(kestral_hook_ds, static_cast<uint16_t>(kestral_hook_dx + n)) != '$') {
            text[n] = FarPeek(kestral_hook_ds, static_cast<uint16_t>(kestral_hook_dx + n));
            ++n;
        }
        text[n] = '$';
        if (vector21) vector21(call);
    } else if (vector21) {
        vector21(call);
    }
    kestral_hook_result = call.AX;
}

DosVector DosGetIntVec21() {
    return vector21;
}

void DosSetIntVec21(DosVector vector) {
    vector21 = vector;
    if (vector && !entryInstalled) {
        GetVector(0x21, prior21);
        // The entry jumps on through CS, whatever DS the child has.
        asm volatile("movw %0, %%cs:kestral_prior21\n\tmovw %1, %%cs:kestral_prior21+2"
                     :
                     : "r"(prior21[0]), "r"(prior21[1])
                     : "memory");
        SetVector(0x21, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&kestral_hook21)),
                  CodeSegment());
        entryInstalled = true;
    } else if (!vector && entryInstalled) {
        SetVector(0x21, prior21[0], prior21[1]);
        entryInstalled = false;
    }
}

void DosChainCall(DosVector vector, DosCall& call) {
    if (vector)
        vector(call);
    else
        CallDos(call);
}

uint8_t DosExec(const uint8_t* path, uint8_t pathLength, const uint8_t* commandLine,
                uint8_t commandLength) {
    char name[80];
    uint8_t n = pathLength > 79 ? 79 : pathLength;
    for (uint8_t i = 0; i < n; ++i) name[i] = static_cast<char>(path[i]);
    name[n] = 0;
    // The command tail: its length, the text with a leading blank, CR.
    uint8_t tail[128];
    uint8_t t = commandLength > 125 ? 125 : commandLength;
    tail[0] = static_cast<uint8_t>(t == 0 ? 0 : t + 1);
    uint8_t at = 1;
    if (t) tail[at++] = ' ';
    for (uint8_t i = 0; i < t; ++i) tail[at++] = commandLine[i];
    tail[at] = '\r';
    uint16_t segment = DataSegment();
    auto fcb = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(kBlankFcb));
    uint16_t block[7] = {0,       static_cast<uint16_t>(reinterpret_cast<uintptr_t>(tail)),
                         segment, fcb,
                         segment, fcb,
                         segment};
    uint16_t ax = 0x4B00;
    uint8_t carry = 0;
    if (kestral_child_vectors) kestral_child_vectors(true);
    // The child may not replace the critical-error handler it inherits:
    // the hook's entry refuses that itself; without the hook the guard
    // stands on the vector for the child's run (hook21.S).
    uint16_t guarded[2] = {0, 0};
    if (!entryInstalled && kestral_child_vectors) {
        GetVector(0x21, guarded);
        asm volatile("movw %0, %%cs:kestral_guard_prior21\n\tmovw %1, %%cs:kestral_guard_prior21+2"
                     :
                     : "r"(guarded[0]), "r"(guarded[1])
                     : "memory");
        SetVector(0x21, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&kestral_guard21)),
                  CodeSegment());
    }
    // The child may end with anything in any register: DOS gives back CS
    // and IP alone, and a 386 program leaves the high halves as it likes.
    // The code g++ -m16 writes addresses through EBP and ESP whole, and
    // keeps values in EBX, ESI and EDI, so all of them are kept here whole,
    // with the segment registers; DOS's answer (AX and the carry) goes into
    // the saved EAX and ECX, so that POPAL gives it back with the rest.
    asm volatile(
        "pushal\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "pushw %%fs\n\t"
        "pushw %%gs\n\t"
        "movw %%ss, %%cs:kestral_saved_ss\n\t"
        "movl %%esp, %%cs:kestral_saved_esp\n\t"
        "int $0x21\n\t"
        "cli\n\t"
        "movw %%cs:kestral_saved_ss, %%ss\n\t"
        "movl %%cs:kestral_saved_esp, %%esp\n\t"
        "sti\n\t"
        "cld\n\t"
        "setc %%cl\n\t"
        "movw %%ax, 36(%%esp)\n\t"
        "movb %%cl, 32(%%esp)\n\t"
        "popw %%gs\n\t"
        "popw %%fs\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popal"
        : "+a"(ax), "=c"(carry)
        : "d"(name), "b"(block)
        : "memory", "cc");
    if (guarded[1] != 0) SetVector(0x21, guarded[0], guarded[1]);
    if (kestral_child_vectors) kestral_child_vectors(false);
    return carry ? static_cast<uint8_t>(ax) : 0;
}

uint16_t DosChildReturnWord() {
    Registers r{0x4D00, 0, 0, 0, 0, 0, false};
    Int21(r);
    return r.AX;
}
