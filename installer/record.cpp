#include "installer/record.h"

#include "fsutil/path_utils.h"
#include "installer/config.h"
#include "installer/state.h"
#include "text/text.h"

namespace {

// The digests of every entry the record accounts for: what was there
// before the run and what the record has named since. Open addressing; a 0
// marks a free slot.
constexpr uint16_t DigestSlots = 2048;
constexpr uint16_t MostDigests = 1536;
uint32_t digests[DigestSlots];
uint16_t digestCount;
// More entries than the table holds: the record can no longer tell what
// the run made from what was there, and names no more files.
bool untracked;

// The target as a full path without a closing backslash ("C:" for a
// root), and the highest folder of its path that the run makes, empty when
// the target was there.
RelPath targetDir;
RelPath madeFrom;

// True when the digest was there already; otherwise it is added.
bool Seen(uint32_t digest) {
    if (digest == 0) digest = 1;
    uint16_t at = static_cast<uint16_t>(digest & (DigestSlots - 1));
    while (digests[at] != 0) {
        if (digests[at] == digest) return true;
        at = static_cast<uint16_t>((at + 1) & (DigestSlots - 1));
    }
    if (digestCount == MostDigests) {
        untracked = true;
        return false;
    }
    digests[at] = digest;
    ++digestCount;
    return false;
}

[[gnu::always_inline]] inline void Guard(uint8_t result) {
    if (result != 0) DosRunError(result);
}

Text255 RecordPath() {
    Text255 path = MakeText(targetDir);
    path += '\\';
    path += Lit(RecordName);
    return path;
}

void AppendTwo(Text255& text, uint16_t n, uint8_t separator) {
    text += separator;
    text += static_cast<uint8_t>('0' + n / 10 % 10);
    text += static_cast<uint8_t>('0' + n % 10);
}

uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void Walk(RelPath& rel, EntryVisit visit, bool foldersLast) {
    Text255 pattern = MakeText(targetDir);
    if (rel.Length() > 0) {
        pattern += '\\';
        pattern += rel;
    }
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
    Seen(LineDigest(EntryLine(rel, found)));
}

uint8_t changesHandle;

void NoteChange(const RelPath& rel, const DosFound& found) {
    Text255 line = EntryLine(rel, found);
    if (!Seen(LineDigest(line)) && !untracked) PutRecordLine(changesHandle, line);
}

}  // namespace

Text255 EntryLine(TextView rel, const DosFound& found) {
    bool folder = (found.Attributes & 0x10) != 0;
    Text255 line = MakeText(folder ? Lit("DIR ") : Lit("FILE "));
    line += rel;
    if (folder) return line;
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = size << 8 | found.Size[i];
    line += ' ';
    line += TrimLeft(LongToText(static_cast<int32_t>(size), 0));
    uint16_t date = Word(found.Date), time = Word(found.Time);
    line += ' ';
    line += TrimLeft(LongToText(1980 + (date >> 9), 0));
    AppendTwo(line, date >> 5 & 15, '-');
    AppendTwo(line, date & 31, '-');
    AppendTwo(line, time >> 11, ' ');
    AppendTwo(line, time >> 5 & 63, ':');
    AppendTwo(line, static_cast<uint16_t>((time & 31) * 2), ':');
    return line;
}

void WalkTarget(EntryVisit visit, bool foldersLast) {
    RelPath rel;
    rel.Clear();
    Walk(rel, visit, foldersLast);
}

uint32_t LineDigest(TextView line) {
    uint32_t h = 2166136261u;
    for (uint8_t i = 0; i < line.Length; ++i) h = (h ^ line[i]) * 16777619u;
    return h;
}

uint8_t OpenRecord() {
    Text255 path = RecordPath();
    uint8_t handle = 0;
    Guard(DosAppendText(path.Chars, path.Length(), &handle));
    return handle;
}

void PutRecordLine(uint8_t handle, TextView line) {
    Guard(DosWriteLine(handle, line.Chars, line.Length));
}

void CloseRecord(uint8_t handle) {
    Guard(DosCloseText(handle));
}

void SetRecordTarget(TextView dir) {
    targetDir = dir;
    uint8_t n = targetDir.Length();
    if (n > 0 && targetDir.At(n) == '\\') targetDir.SetLength(static_cast<uint8_t>(n - 1));
}

TextView RecordTarget() {
    return targetDir;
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
    Text255 path = RecordPath();
    uint8_t handle = 0;
    Guard(DosCreateText(path.Chars, path.Length(), &handle));
    PutRecordLine(handle, Lit(RecordVersionLine));
    Text255 line = MakeText(Lit("PRODUCT "));
    line += TrimRight(TrimLeft(InstallConfig.ProductName));
    PutRecordLine(handle, line);
    line = MakeText(Lit("TARGET "));
    line += targetDir;
    PutRecordLine(handle, line);
    if (madeFrom.Length() > 0) {
        line = MakeText(Lit("MADE "));
        line += madeFrom;
        PutRecordLine(handle, line);
    }
    CloseRecord(handle);
}

void RecordChanges() {
    if (!KeepsRecord()) return;
    changesHandle = OpenRecord();
    if (untracked) {
        PutRecordLine(changesHandle, Lit("UNTRACKED"));
    } else {
        WalkTarget(NoteChange, false);
        if (untracked) PutRecordLine(changesHandle, Lit("UNTRACKED"));
    }
    CloseRecord(changesHandle);
}
