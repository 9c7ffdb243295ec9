#include "platform/host/vpc/dos_int21.h"

#include <algorithm>

#include "platform/host/vpc/machine.h"

namespace {

void SetAL(DosCall& call, uint8_t al) {
    call.AX = static_cast<uint16_t>((call.AX & 0xFF00) | al);
}

void Succeed(DosCall& call) {
    call.Carry = false;
}

void Fail(DosCall& call, uint16_t code) {
    call.AX = code;
    call.Carry = true;
}

void Write(Machine& m, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) m.WriteTeletype(bytes[i]);
}

// Function 0Ah: the buffer's first byte is its size, the second gets the
// count typed, the characters and the closing CR follow. Keys are echoed;
// backspace takes the last one back; a full line only beeps.
void ReadLine(Machine& m, uint8_t* buffer) {
    uint8_t size = buffer[0];
    if (size == 0) return;
    uint8_t count = 0;
    for (;;) {
        uint8_t c = ConReadKey();
        if (c == 0) {
            ConReadKey();  // an extended key's scan code has no place here
            continue;
        }
        if (c == 0x0D) {
            buffer[2 + count] = c;
            m.WriteTeletype(c);
            break;
        }
        if (c == 0x08) {
            if (count == 0) continue;
            --count;
            for (uint8_t echo : {uint8_t{8}, uint8_t{' '}, uint8_t{8}}) m.WriteTeletype(echo);
            continue;
        }
        if (count + 1 >= size) {
            m.WriteTeletype(7);
            continue;
        }
        buffer[2 + count++] = c;
        m.WriteTeletype(c);
    }
    buffer[1] = count;
}

}  // namespace

void MachineInt21(DosCall& call) {
    Machine& m = TheMachine();
    switch (call.AX >> 8) {
        case 0x01: {
            uint8_t c = ConReadKey();
            if (c != 0) m.WriteTeletype(c);
            SetAL(call, c);
            return Succeed(call);
        }
        case 0x02:
            m.WriteTeletype(static_cast<uint8_t>(call.DX & 0xFF));
            SetAL(call, static_cast<uint8_t>(call.DX & 0xFF));
            return Succeed(call);
        case 0x07:
        case 0x08:
            SetAL(call, ConReadKey());
            return Succeed(call);
        case 0x09: {
            const uint8_t* p = call.Data;
            while (*p != '$') m.WriteTeletype(*p++);
            SetAL(call, '$');
            return Succeed(call);
        }
        case 0x0A:
            // DS:DX is the caller's buffer for this function, to be filled.
            ReadLine(m, const_cast<uint8_t*>(call.Data));
            return Succeed(call);
        case 0x40:
            // Standard output and standard error are the console; no
            // other handle is open in the virtual PC's DOS.
            if (call.BX != 1 && call.BX != 2) return Fail(call, DosInvalidHandle);
            Write(m, call.Data, call.CX);
            call.AX = call.CX;
            return Succeed(call);
        default:
            return Fail(call, DosInvalidFunction);
    }
}

void CallDosVector(DosCall& call) {
    DosChainCall(DosGetIntVec21(), call);
}

void WriteDosHandle(uint16_t handle, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        uint16_t n = static_cast<uint16_t>(std::min<size_t>(count, 0xFFFF));
        DosCall call{0x4000, handle, n, 0, bytes, false};
        CallDosVector(call);
        bytes += n;
        count -= n;
    }
}
