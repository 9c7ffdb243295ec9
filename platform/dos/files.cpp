// DOS's file services (INT 21h) for the DOS build: directories, searches,
// text files, deletion and renaming. Names arrive as counted
// bytes and go to DOS as ASCIIZ texts.
#include "platform/dos/bios.h"
#include "platform/dos/far_memory.h"
#include "platform/dos_errors.h"
#include "platform/platform.h"
#include "platform/shared/line_reader.h"

// The number of the critical error DOS met during the last request, noted
// by the INT 24h entry; 0FFh for none.
extern "C" {
uint8_t kestral_critical_error = 0xFF;
}

namespace {

void PutCounted(uint8_t* out, uint8_t capacity, const uint8_t* chars, uint16_t length) {
    uint8_t n = length > capacity ? capacity : static_cast<uint8_t>(length);
    for (uint8_t i = 0; i < n; ++i) out[1 + i] = chars[i];
    out[0] = n;
}

uint8_t CurrentDrive() {
    Registers r{0x1900, 0, 0, 0, 0, 0, false};
    Int21(r);
    return static_cast<uint8_t>(Low(r.AX) + 1);
}

struct Asciiz {
    char Text[256];
    Asciiz(const uint8_t* chars, uint8_t length) {
        for (uint8_t i = 0; i < length; ++i) Text[i] = static_cast<char>(chars[i]);
        Text[length] = 0;
    }
    uint16_t Offset() const { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(Text)); }
};

uint16_t Offset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// One request, with the note of a critical error cleared before it.
void Call(Registers& r) {
    kestral_critical_error = 0xFF;
    Int21(r);
}

// DOS's answer: 0, or the error code AX holds with the carry set; a
// critical error met on the way makes it 150 + its number, whatever DOS
// made of the answer the INT 24h entry gave.
uint8_t Result(const Registers& r) {
    if (kestral_critical_error != 0xFF) return static_cast<uint8_t>(150 + kestral_critical_error);
    return r.Carry ? Low(r.AX) : 0;
}

// An open or a create: the handle DOS gave back, or the error. DOS before
// 3.1 has no Fail, so a critical error there is answered Ignore and the
// request "succeeds" with a handle all the same; that handle is closed
// before the error is told, or it would stay open for the rest of the run.
uint8_t OpenResult(const Registers& r) {
    uint8_t error = Result(r);
    if (error && !r.Carry) {
        Registers close{0x3E00, r.AX, 0, 0, 0, 0, false};
        Int21(close);
    }
    return error;
}

// A text file: its handle and a buffer of what was read ahead.
struct OpenFile {
    bool InUse;
    uint16_t Handle;
    uint8_t Buffer[128];
    uint8_t Filled;
    uint8_t Next;
    bool Ended;
};
OpenFile files[4];

uint8_t NewFile(uint16_t dosHandle, uint8_t* handle) {
    for (uint8_t i = 0; i < 4; ++i) {
        if (files[i].InUse) continue;
        files[i] = OpenFile{true, dosHandle, {}, 0, 0, false};
        *handle = i;
        return 0;
    }
    Registers r{0x3E00, dosHandle, 0, 0, 0, 0, false};
    Call(r);
    return DosTooManyOpenFiles;
}

// The next byte of a file, or -1 at its end.
int Peek(OpenFile& f) {
    if (f.Next == f.Filled && !f.Ended) {
        Registers r{0x3F00, f.Handle, sizeof f.Buffer, Offset(f.Buffer), 0, 0, false};
        Call(r);
        f.Filled = r.Carry ? 0 : static_cast<uint8_t>(r.AX);
        f.Next = 0;
        f.Ended = f.Filled == 0;
    }
    return f.Next < f.Filled ? f.Buffer[f.Next] : -1;
}

}  // namespace

int32_t DosDiskFree(uint8_t drive) {
    Registers r{0x3600, 0, 0, drive, 0, 0, false};
    Call(r);
    if (r.AX == 0xFFFF) return -1;
    uint32_t bytes = static_cast<uint32_t>(r.AX) * r.CX * r.BX;
    return bytes > 2147483647u ? 2147483647 : static_cast<int32_t>(bytes);
}

uint8_t DosChDir(const uint8_t* path, uint8_t length) {
    uint8_t start = 0;
    if (length >= 2 && path[1] == ':') {
        uint8_t letter = path[0] >= 'a' ? static_cast<uint8_t>(path[0] - 32) : path[0];
        uint8_t drive = static_cast<uint8_t>(letter - 'A');
        Registers select{0x0E00, 0, 0, drive, 0, 0, false};
        Call(select);
        Registers check{0x1900, 0, 0, 0, 0, 0, false};
        Call(check);
        if (Low(check.AX) != drive) return DosInvalidDrive;
        start = 2;
        if (length == 2) return 0;
    }
    Asciiz name(path + start, static_cast<uint8_t>(length - start));
    Registers r{0x3B00, 0, 0, name.Offset(), 0, 0, false};
    Call(r);
    return Result(r);
}

uint8_t DosFindFirst(const uint8_t* pattern, uint8_t length, uint8_t attributes) {
    static uint8_t transferArea[43];
    Registers dta{0x1A00, 0, 0, Offset(transferArea), 0, 0, false};
    Call(dta);
    Asciiz name(pattern, length);
    Registers r{0x4E00, 0, attributes, name.Offset(), 0, 0, false};
    Call(r);
    return Result(r);
}

// The transfer area is the entry itself, set afresh for every call, so
// each search keeps its place in its own entry.
uint8_t DosFindEntry(const uint8_t* pattern, uint8_t length, uint8_t attributes, DosFound& found) {
    Registers dta{0x1A00, 0, 0, Offset(&found), 0, 0, false};
    Call(dta);
    Asciiz name(pattern, length);
    Registers r{0x4E00, 0, attributes, name.Offset(), 0, 0, false};
    Call(r);
    return Result(r);
}

uint8_t DosFindNextEntry(DosFound& found) {
    Registers dta{0x1A00, 0, 0, Offset(&found), 0, 0, false};
    Call(dta);
    Registers r{0x4F00, 0, 0, 0, 0, 0, false};
    Call(r);
    return Result(r);
}

uint8_t DosRmDir(const uint8_t* path, uint8_t length) {
    Asciiz name(path, length);
    Registers r{0x3A00, 0, 0, name.Offset(), 0, 0, false};
    Call(r);
    return Result(r);
}

namespace {

uint16_t tableSegment;

}  // namespace

bool DosTableReserve(uint16_t words) {
    if (tableSegment != 0) return true;
    uint16_t paragraphs = static_cast<uint16_t>((words + 3u) / 4u);
    Registers r{0x4800, paragraphs, 0, 0, 0, 0, false};
    Call(r);
    if (Result(r) != 0) return false;
    tableSegment = r.AX;
    for (uint16_t i = 0; i < paragraphs * 16u; ++i) FarPoke(tableSegment, i, 0);
    return true;
}

// Before the table is taken there is nothing to read, and nowhere to
// write: segment 0 holds the interrupt vectors.
uint32_t DosTableGet(uint16_t index) {
    if (tableSegment == 0) return 0;
    uint16_t at = static_cast<uint16_t>(index * 4u);
    return FarPeekWord(tableSegment, at) |
           static_cast<uint32_t>(FarPeekWord(tableSegment, static_cast<uint16_t>(at + 2))) << 16;
}

void DosTablePut(uint16_t index, uint32_t value) {
    if (tableSegment == 0) return;
    uint16_t at = static_cast<uint16_t>(index * 4u);
    for (uint8_t i = 0; i < 4; ++i)
        FarPoke(tableSegment, static_cast<uint16_t>(at + i),
                static_cast<uint8_t>(value >> (8 * i)));
}

uint8_t DosGetFileAttr(const uint8_t* name, uint8_t length, uint8_t* attributes) {
    Asciiz text(name, length);
    Registers r{0x4300, 0, 0, text.Offset(), 0, 0, false};
    Call(r);
    if (!r.Carry) *attributes = Low(r.CX);
    return Result(r);
}

uint8_t DosMkDir(const uint8_t* path, uint8_t length) {
    Asciiz name(path, length);
    Registers r{0x3900, 0, 0, name.Offset(), 0, 0, false};
    Call(r);
    return Result(r);
}

uint8_t DosOpenText(const uint8_t* name, uint8_t length, uint8_t* handle) {
    Asciiz text(name, length);
    Registers r{0x3D00, 0, 0, text.Offset(), 0, 0, false};
    Call(r);
    if (uint8_t error = OpenResult(r)) return error;
    return NewFile(r.AX, handle);
}

uint8_t DosCreateText(const uint8_t* name, uint8_t length, uint8_t* handle) {
    Asciiz text(name, length);
    Registers r{0x3C00, 0, 0, text.Offset(), 0, 0, false};
    Call(r);
    if (uint8_t error = OpenResult(r)) return error;
    return NewFile(r.AX, handle);
}

uint8_t DosAppendText(const uint8_t* name, uint8_t length, uint8_t* handle) {
    Asciiz text(name, length);
    Registers r{0x3D01, 0, 0, text.Offset(), 0, 0, false};
    Call(r);
    if (uint8_t error = OpenResult(r)) return error;
    // To the end: offset 0 from the end, CX:DX.
    Registers seek{0x4202, r.AX, 0, 0, 0, 0, false};
    Call(seek);
    if (uint8_t e = Result(seek)) {
        Registers close{0x3E00, r.AX, 0, 0, 0, 0, false};
        Call(close);
        return e;
    }
    return NewFile(r.AX, handle);
}

namespace {

// The open file of a handle, or none.
OpenFile* Find(uint8_t handle) {
    return handle < 4 && files[handle].InUse ? &files[handle] : nullptr;
}

}  // namespace

uint8_t DosReadLine(uint8_t handle, uint8_t* out, uint8_t capacity) {
    OpenFile* f = Find(handle);
    if (!f) return DosInvalidHandle;
    struct Source {
        OpenFile& F;
        int Peek() { return ::Peek(F); }
        void Skip() { ++F.Next; }
    } source{*f};
    ReadTextLine(source, out, capacity);
    return 0;
}

uint8_t DosAtEof(uint8_t handle, bool* atEnd) {
    OpenFile* f = Find(handle);
    if (!f) return DosInvalidHandle;
    *atEnd = AtTextEnd(Peek(*f));
    return 0;
}

uint8_t DosReadBlock(uint8_t handle, const uint8_t** bytes, uint16_t* count) {
    OpenFile* f = Find(handle);
    if (!f) return DosInvalidHandle;
    Peek(*f);
    *bytes = f->Buffer + f->Next;
    *count = static_cast<uint16_t>(f->Filled - f->Next);
    f->Next = f->Filled;
    return 0;
}

uint8_t DosWriteLine(uint8_t handle, const uint8_t* chars, uint8_t length) {
    OpenFile* f = Find(handle);
    if (!f) return DosInvalidHandle;
    static const uint8_t kLineEnd[2] = {'\r', '\n'};
    for (int part = 0; part < 2; ++part) {
        const uint8_t* p = part == 0 ? chars : kLineEnd;
        uint16_t n = part == 0 ? length : 2;
        Registers r{0x4000, f->Handle, n, Offset(p), 0, 0, false};
        Call(r);
        if (uint8_t e = Result(r)) return e;
        if (r.AX != n) return DosWriteFault;  // the disk is full
    }
    return 0;
}

uint8_t DosCloseText(uint8_t handle) {
    OpenFile* f = Find(handle);
    if (!f) return DosInvalidHandle;
    Registers r{0x3E00, f->Handle, 0, 0, 0, 0, false};
    Call(r);
    f->InUse = false;
    return Result(r);
}

uint8_t DosDelete(const uint8_t* name, uint8_t length) {
    Asciiz text(name, length);
    Registers r{0x4100, 0, 0, text.Offset(), 0, 0, false};
    Call(r);
    return Result(r);
}

uint8_t DosRename(const uint8_t* from, uint8_t fromLength, const uint8_t* to, uint8_t toLength) {
    Asciiz source(from, fromLength);
    Asciiz target(to, toLength);
    // ES:DI names the new name; ES is the program's one segment.
    Registers r{0x5600, 0, 0, source.Offset(), 0, target.Offset(), false};
    Call(r);
    return Result(r);
}

void DosGetDir(uint8_t drive, uint8_t* out, uint8_t capacity) {
    uint8_t letter = static_cast<uint8_t>('A' - 1 + (drive == 0 ? CurrentDrive() : drive));
    uint8_t text[3 + 64] = {letter, ':', '\\'};
    uint16_t n = 3;
    Registers r{
        0x4700, 0,    0, drive, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(text + 3)),
        0,      false};
    Int21(r);
    // A directory that cannot be read reads as the root.
    if (!r.Carry)
        while (n < sizeof text && text[n] != 0) ++n;
    PutCounted(out, capacity, text, n);
}
