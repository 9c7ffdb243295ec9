#include "installer/record.h"

#include "fsutil/path_utils.h"
#include "installer/config.h"
#include "installer/state.h"
#include "text/text.h"
#include "zip/crc32.h"

namespace {

// Open addressing in the platform's table, taken only by a run that keeps
// or reads a record; a 0 marks a free slot.
constexpr uint16_t DigestSlots = 2048;
uint16_t digestCount;

// The target as a full path without a closing backslash ("C:" for a
// root), and the highest folder of its path that the run makes, empty when
// the target was there.
RelPath targetDir;
RelPath madeFrom;

// More entries than the installer follows: the record can no longer tell
// what the run made from what was there, and names no more files. The
// installer takes half the table, so that the uninstaller has room for the
// two digests of each file it names.
bool untracked;
bool begun;

[[gnu::always_inline]] inline void Guard(uint8_t result) {
    if (result != 0) DosRunError(result);
}

// Digits without blanks; at least `places` of them, zeros in front.
void AppendNumber(Text255& text, uint32_t n, uint8_t places) {
    uint8_t digits[10];
    uint8_t count = 0;
    do {
        digits[count++] = static_cast<uint8_t>('0' + n % 10);
        n /= 10;
    } while (n != 0 || count < places);
    while (count > 0) text += digits[--count];
}

uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Long(const uint8_t* p) {
    return static_cast<uint32_t>(Word(p + 2)) << 16 | Word(p);
}

void Walk(RelPath& rel, EntryVisit visit, bool foldersLast) {
    Text255 pattern = TargetPath(rel);
    pattern += Lit("\\*.*");
    DosFound found;
    // Hidden and system files and folders, as well as plain files.
    for (uint8_t rc = DosFindEntry(pattern.Chars, pattern.Length(), 0x16, found); rc == 0;
         rc = DosFindNextEntry(found)) {
        TextView name = Lit(found.Name);
        if (name.Length == 0 || name[0] == '.') continue;
        if (rel.Length() == 0 && TextEquals(name, Lit(RecordName))) continue;
        uint8_t length = rel.Length();
        if (length > 0) rel += '\\';
        rel += name;
        bool folder = (found.Attributes & 0x10) != 0;
        if (!folder || !foldersLast) visit(rel, found);
        if (folder) {
            DosFound copy = found;
            Walk(rel, visit, foldersLast);
            if (foldersLast) visit(rel, copy);
        }
        rel.SetLength(length);
    }
}

void NoteBefore(const RelPath& rel, const DosFound& found) {
    if (!DigestHeld(EntryLine(rel, found), true) && digestCount >= MostDigests / 2)
        untracked = true;
}

uint8_t changesHandle;

// The walk compares entries without their CRC, so that only a file that
// appeared or changed is read.
void NoteChange(const RelPath& rel, const DosFound& found) {
    Text255 line = EntryLine(rel, found);
    if (DigestHeld(line, true)) return;
    if (digestCount >= MostDigests / 2) untracked = true;
    if (untracked) return;
    if ((found.Attributes & 0x10) == 0) AppendCrc(line, TargetPath(rel));
    PutRecordLine(changesHandle, line);
}

}  // namespace

bool DigestHeld(TextView line, bool add) {
    // Without the memory nothing can be told apart: the stop says so.
    if (!DosTableReserve(DigestSlots)) DosRunError(8);
    uint32_t digest = 2166136261u;
    for (uint8_t i = 0; i < line.Length; ++i) digest = (digest ^ line[i]) * 16777619u;
    if (digest == 0) digest = 1;
    uint16_t at = static_cast<uint16_t>(digest & (DigestSlots - 1));
    for (uint32_t held; (held = DosTableGet(at)) != 0;) {
        if (held == digest) return true;
        at = static_cast<uint16_t>((at + 1) & (DigestSlots - 1));
    }
    if (add && digestCount < MostDigests) {
        DosTablePut(at, digest);
        ++digestCount;
    }
    return false;
}

uint16_t DigestCount() {
    return digestCount;
}

void ForgetDigests() {
    for (uint16_t i = 0; i < DigestSlots; ++i) DosTablePut(i, 0);
    digestCount = 0;
}

Text255 EntryLine(TextView rel, const DosFound& found) {
    bool folder = (found.Attributes & 0x10) != 0;
    Text255 line = MakeText(folder ? Lit("DIR ") : Lit("FILE "));
    line += rel;
    if (folder) return line;
    // The size, then the date and time as DOS stamps them, the date's word
    // above the time's: year, month, day, hour, minute and seconds halved,
    // from the top bit down.
    uint32_t stamp = static_cast<uint32_t>(Word(found.Date)) << 16 | Word(found.Time);
    static const uint8_t shifts[] = {0, 25, 21, 16, 11, 5, 0};
    static const uint8_t masks[] = {0, 127, 15, 31, 31, 63, 31};
    for (uint8_t i = 0; i < 7; ++i) {
        line += static_cast<uint8_t>("  -- ::"[i]);
        uint32_t part = stamp >> shifts[i] & masks[i];
        if (i == 0) part = Long(found.Size);
        if (i == 1) part += 1980;
        if (i == 6) part *= 2;
        AppendNumber(line, part, i == 0 ? 1 : 2);
    }
    return line;
}

void AppendCrc(Text255& line, TextView path) {
    uint8_t handle = 0;
    if (DosOpenText(path.Chars, path.Length, &handle) != 0) return;
    uint32_t crc = 0;
    const uint8_t* bytes = nullptr;
    uint16_t count = 0;
    uint8_t rc;
    while ((rc = DosReadBlock(handle, &bytes, &count)) == 0 && count != 0)
        crc = Crc32Update(crc, bytes, count);
    DosCloseText(handle);
    if (rc != 0) return;
    line += ' ';
    for (uint8_t i = 0; i < 8; ++i, crc <<= 4)
        line += static_cast<uint8_t>("0123456789ABCDEF"[crc >> 28]);
}

void WalkTarget(EntryVisit visit, bool foldersLast) {
    RelPath rel;
    rel.Clear();
    Walk(rel, visit, foldersLast);
}

void SetRecordTarget(TextView dir) {
    targetDir = dir;
    uint8_t n = targetDir.Length();
    if (n > 0 && targetDir.At(n) == '\\') targetDir.SetLength(static_cast<uint8_t>(n - 1));
}

TextView RecordTarget() {
    return targetDir;
}

Text255 TargetPath(TextView rel) {
    Text255 path = MakeText(targetDir);
    if (rel.Length > 0) {
        path += '\\';
        path += rel;
    }
    return path;
}

uint8_t OpenRecord() {
    Text255 path = TargetPath(Lit(RecordName));
    uint8_t handle = 0;
    Guard(DosAppendText(path.Chars, path.Length(), &handle));
    return handle;
}

void PutRecordLine(uint8_t handle, TextView line) {
    Guard(DosWriteLine(handle, line.Chars, line.Length));
}

void PutTaggedLine(uint8_t handle, const char* tag, TextView rest) {
    Text255 line = MakeText(Lit(tag));
    line += rest;
    PutRecordLine(handle, line);
}

void CloseRecord(uint8_t handle) {
    Guard(DosCloseText(handle));
}

void RecordBefore() {
    if (!KeepsRecord()) return;
    Text255 full = InstallState.TargetDir;
    ExpandPath(full);
    SetRecordTarget(full);
    // The first folder along the target's path that is not there yet; the
    // target itself when the check of the target made it.
    madeFrom.Clear();
    for (uint8_t i = 4; i <= targetDir.Length(); ++i) {
        if (i < targetDir.Length() && targetDir.At(static_cast<uint8_t>(i + 1)) != '\\') continue;
        TextView upTo{targetDir.Chars, i};
        if (!DirExists(upTo)) {
            madeFrom = upTo;
            break;
        }
    }
    if (madeFrom.Length() == 0 && InstallState.TargetMade && targetDir.Length() > 3)
        madeFrom = targetDir;
    WalkTarget(NoteBefore, false);
}

void RecordBegin() {
    if (!KeepsRecord()) return;
    Text255 path = TargetPath(Lit(RecordName));
    uint8_t handle = 0;
    Guard(DosCreateText(path.Chars, path.Length(), &handle));
    PutRecordLine(handle, Lit(RecordVersionLine));
    PutTaggedLine(handle, "PRODUCT ", ProductNameText());
    PutTaggedLine(handle, "TARGET ", targetDir);
    if (madeFrom.Length() > 0) PutTaggedLine(handle, "MADE ", madeFrom);
    CloseRecord(handle);
    begun = true;
    RecordChanges();
}

bool RecordBegun() {
    return begun;
}

void RecordChanges() {
    if (!KeepsRecord()) return;
    changesHandle = OpenRecord();
    if (!untracked) WalkTarget(NoteChange, false);
    if (untracked) PutRecordLine(changesHandle, Lit("UNTRACKED"));
    CloseRecord(changesHandle);
}
