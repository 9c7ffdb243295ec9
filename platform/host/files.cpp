// DOS's file services on the virtual PC's drives: directories, searches,
// text files, deletion and renaming.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/host/counted_bytes.h"
#include "platform/host/vpc/machine.h"
#include "platform/platform.h"
#include "platform/shared/line_reader.h"

namespace {

// One open text file. No host descriptor is kept between calls: a file being read lives wholly in
// Data from the moment it is opened, and a file being written is reopened by path at each flush.
struct OpenFile {
    bool Writing = false;
    std::string HostPath;
    std::string Data;  // the whole file when reading; what is still to write
    // The next unread byte of Data, used only when reading. DosReadBlock subtracts it from the
    // size of Data, so it must not pass the end.
    size_t Position = 0;
};

// Keyed by DOS handle. A map keeps its entries where they are when others come and go, so a
// pointer from Find stays good until that handle is erased.
std::map<uint8_t, OpenFile>& Files() {
    static std::map<uint8_t, OpenFile> files;
    return files;
}

// A link is never followed: what stands at a drive's path is what counts.
bool IsDirectory(const std::string& host) {
    struct stat st;
    return lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file without write permission is read-only to DOS, which neither
// deletes nor truncates one, whoever runs the machine (root included).
bool IsReadOnlyFile(const std::string& host) {
    struct stat st;
    // The mode's owner bit is tested, not whether this process could write, because root could
    // write regardless. A missing file is not read-only, so creating one gets past this check.
    return lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// DOS hands out handles from 5 on: 0 to 4 are the standard devices.
uint8_t NewHandle(OpenFile file, uint8_t* handle) {
    auto& files = Files();
    // The lowest free number wins: with 5 and 7 in use the next file gets 6. The last handle given
    // out is 254; when all are taken, *handle is left as it was.
    for (int h = 5; h < 255; ++h) {
        if (files.count(static_cast<uint8_t>(h))) continue;
        files[static_cast<uint8_t>(h)] = std::move(file);
        *handle = static_cast<uint8_t>(h);
        return DosOk;
    }
    return DosTooManyOpenFiles;
}

// A test's fault at this operation, or 0.
uint8_t InjectedFault() {
    Machine& m = TheMachine();
    // Each call counts as one operation, so a service calls this once, before anything else. With
    // FailFileOperation at 3, the third counted operation fails, and the others go on as usual.
    if (++m.FileOperations != m.FailFileOperation) return DosOk;
    // A fault code of 0 asks for the machine to stop instead of an error: the status is 128 + 9 =
    // 137, as for a process ended by SIGKILL.
    if (m.FileFaultCode == 0) m.Halt(StopKind::Signal, 128 + 9);
    return m.FileFaultCode;
}

OpenFile* Find(uint8_t handle) {
    auto it = Files().find(handle);
    return it == Files().end() ? nullptr : &it->second;
}

// Writes what is buffered; DOS's answer to a host that refuses is a write
// fault.
uint8_t Flush(OpenFile& file) {
    // A file open for reading passes straight through, which lets DosCloseText flush any handle
    // without asking how it was opened.
    if (!file.Writing || file.Data.empty()) return DosOk;
    // There is no O_CREAT here: a file removed since it was opened gives a write fault and does
    // not come back holding only its tail. O_APPEND puts each flush after the one before.
    int fd = open(file.HostPath.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW);
    if (fd < 0) return DosWriteFault;
    const char* p = file.Data.data();
    size_t left = file.Data.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        // A signal that interrupts the write before any byte went out is no error; the same bytes
        // are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return DosWriteFault;
        }
        // The host may take less than it was offered: of 4096 bytes with 1000 written, the loop
        // goes round again for the other 3096.
        p += n;
        left -= static_cast<size_t>(n);
    }
    file.Data.clear();
    // Some file systems report a failed write only at close, so its result counts too.
    return close(fd) == 0 ? DosOk : DosWriteFault;
}

}  // namespace

uint8_t DosOpenText(const uint8_t* name, uint8_t length, uint8_t* handle) {
    if (uint8_t fault = InjectedFault()) return fault;
    Machine& m = TheMachine();
    m.Service(PollKind::Busy);
    std::string host;
    if (uint8_t rc = m.Drives().Resolve(FromBytes(name, length), &host)) return rc;
    if (IsDirectory(host)) return DosAccessDenied;
    std::ifstream in(host, std::ios::binary);
    if (!in) return DosAccessDenied;
    OpenFile file;
    file.HostPath = host;
    // Reading everything now means that later reads touch only memory, and changes to the host
    // file after this point are not seen through the handle.
    file.Data.assign(std::istreambuf_iterator<char>(in), {});
    return NewHandle(std::move(file), handle);
}

namespace {

// A text file written through its handle: the file opened once here with
// `flags` to see that DOS would let it be written.
uint8_t OpenForWriting(const std::string& host, int flags, uint8_t* handle) {
    // This must come before the open: O_TRUNC would already have emptied the file, and root is not
    // stopped by a missing write permission.
    if (IsDirectory(host) || IsReadOnlyFile(host)) return DosAccessDenied;
    int fd = open(host.c_str(), O_WRONLY | O_NOFOLLOW | flags, 0666);
    // A read-only medium is DOS's write protection, critical error 0.
    if (fd < 0)
        return errno == EROFS ? static_cast<uint8_t>(DosWriteProtected)
                              : static_cast<uint8_t>(DosAccessDenied);
    // The descriptor served only as a trial, and to create or empty the file when the flags ask
    // for it. The text itself goes out through Flush, by path.
    close(fd);
    OpenFile file;
    file.Writing = true;
    file.HostPath = host;
    return NewHandle(std::move(file), handle);
}

}  // namespace

uint8_t DosCreateText(const uint8_t* name, uint8_t length, uint8_t* handle) {
    if (uint8_t fault = InjectedFault()) return fault;
    Machine& m = TheMachine();
    m.Service(PollKind::Busy);
    std::string host;
    if (uint8_t rc = m.Drives().ResolveForWrite(FromBytes(name, length), &host)) return rc;
    return OpenForWriting(host, O_CREAT | O_TRUNC, handle);
}

uint8_t DosAppendText(const uint8_t* name, uint8_t length, uint8_t* handle) {
    if (uint8_t fault = InjectedFault()) return fault;
    Machine& m = TheMachine();
    m.Service(PollKind::Busy);
    std::string host;
    if (uint8_t rc = m.Drives().Resolve(FromBytes(name, length), &host)) return rc;
    // With no flags the file must already exist and keeps its contents; Flush then adds the new
    // lines behind them.
    return OpenForWriting(host, 0, handle);
}

uint8_t DosReadLine(uint8_t handle, uint8_t* out, uint8_t capacity) {
    if (uint8_t fault = InjectedFault()) return fault;
    OpenFile* file = Find(handle);
    if (!file) return DosInvalidHandle;
    if (file->Writing) return DosReadFault;
    struct Source {
        OpenFile& F;
        int Peek() const {
            // The cast keeps a byte of 0xFF at 255; sign-extended it would be -1 and read as the
            // end of the file.
            return F.Position < F.Data.size() ? static_cast<uint8_t>(F.Data[F.Position]) : -1;
        }
        void Skip() { ++F.Position; }
    } source{*file};
    ReadTextLine(source, out, capacity);
    return DosOk;
}

// The file is held whole: a block is a piece of it, of at most what DOS
// reads at once.
uint8_t DosReadBlock(uint8_t handle, const uint8_t** bytes, uint16_t* count) {
    if (uint8_t fault = InjectedFault()) return fault;
    OpenFile* file = Find(handle);
    if (!file) return DosInvalidHandle;
    if (file->Writing) return DosReadFault;
    // The count is returned in 16 bits, hence the limit. A file of 70000 bytes comes as 65535,
    // then 4465, then 0 with DosOk, which is how a caller sees the end. The pointer leads into
    // Data itself and is good only until the handle is closed.
    size_t n = std::min<size_t>(file->Data.size() - file->Position, 0xFFFF);
    *bytes = reinterpret_cast<const uint8_t*>(file->Data.data()) + file->Position;
    *count = static_cast<uint16_t>(n);
    file->Position += n;
    return DosOk;
}

uint8_t DosAtEof(uint8_t handle, bool* atEnd) {
    if (uint8_t fault = InjectedFault()) return fault;
    OpenFile* file = Find(handle);
    if (!file) return DosInvalidHandle;
    if (file->Writing) return DosReadFault;
    *atEnd = AtTextEnd(
        file->Position < file->Data.size() ? static_cast<uint8_t>(file->Data[file->Position]) : -1);
    return DosOk;
}

uint8_t DosWriteLine(uint8_t handle, const uint8_t* chars, uint8_t length) {
    if (uint8_t fault = InjectedFault()) return fault;
    OpenFile* file = Find(handle);
    if (!file) return DosInvalidHandle;
    if (!file->Writing) return DosWriteFault;
    file->Data += FromBytes(chars, length);
    file->Data += "\r\n";
    // DosOk may mean only that the line is buffered. Lines of 80 characters take 82 bytes each, so
    // the 50th brings the buffer to 4100 and writes it out; a full disk may thus show up at a
    // later line, or at the close.
    return file->Data.size() >= 4096 ? Flush(*file) : static_cast<uint8_t>(DosOk);
}

uint8_t DosCloseText(uint8_t handle) {
    if (uint8_t fault = InjectedFault()) return fault;
    OpenFile* file = Find(handle);
    if (!file) return DosInvalidHandle;
    // The flush comes before the erase, which destroys the buffer. The handle is freed even when
    // the flush fails, so this result is the caller's last word on whether the text reached the
    // disk.
    uint8_t rc = Flush(*file);
    Files().erase(handle);
    return rc;
}

uint8_t DosDelete(const uint8_t* name, uint8_t length) {
    if (uint8_t fault = InjectedFault()) return fault;
    Machine& m = TheMachine();
    m.Service(PollKind::Busy);
    std::string host;
    if (uint8_t rc = m.Drives().Resolve(FromBytes(name, length), &host)) return rc;
    // On the host, unlink needs write permission for the directory and not for the file, so the
    // read-only rule has to be applied here.
    if (IsDirectory(host) || IsReadOnlyFile(host)) return DosAccessDenied;
    return unlink(host.c_str()) == 0 ? static_cast<uint8_t>(DosOk)
                                     : static_cast<uint8_t>(DosAccessDenied);
}

uint8_t DosRename(const uint8_t* from, uint8_t fromLength, const uint8_t* to, uint8_t toLength) {
    if (uint8_t fault = InjectedFault()) return fault;
    Machine& m = TheMachine();
    m.Service(PollKind::Busy);
    DosDrives& drives = m.Drives();
    std::string fromText = FromBytes(from, fromLength);
    std::string toText = FromBytes(to, toLength);
    // Compared before either path is resolved, so a rename across drives gets this answer even
    // when the source does not exist.
    if (drives.DriveOf(fromText) != drives.DriveOf(toText)) return DosNotSameDevice;
    std::string source;
    if (uint8_t rc = drives.Resolve(fromText, &source)) return rc;
    std::string existing;
    // The host's rename would silently replace an existing target, so finding one is refused
    // first.
    if (drives.Resolve(toText, &existing) == DosOk) return DosAccessDenied;
    std::string target;
    if (uint8_t rc = drives.ResolveForWrite(toText, &target)) return rc;
    return rename(source.c_str(), target.c_str()) == 0 ? static_cast<uint8_t>(DosOk)
                                                       : static_cast<uint8_t>(DosAccessDenied);
}

void DosGetDir(uint8_t drive, uint8_t* out, uint8_t capacity) {
    DosDrives& drives = TheMachine().Drives();
    int d = drive == 0 ? drives.CurrentDrive() : drive;
    ToCounted(drives.CurrentDirText(d), out, capacity);
}

uint8_t DosChDir(const uint8_t* path, uint8_t length) {
    Machine& m = TheMachine();
    m.Service(PollKind::Busy);
    return m.Drives().ChangeDir(FromBytes(path, length));
}

int32_t DosDiskFree(uint8_t drive) {
    Machine& m = TheMachine();
    // Drive 0 is the current drive, as DOS counts.
    if (drive == 0) drive = static_cast<uint8_t>(m.Drives().CurrentDrive());
    auto it = m.Settings().FreeSpace.find(drive);
    // A figure from the settings counts only while the drive is mapped; otherwise the drives
    // answer for themselves.
    if (it != m.Settings().FreeSpace.end() && m.Drives().Mapped(drive)) return it->second;
    return m.Drives().FreeBytes(drive);
}

namespace {

// A look at a drive changes nothing: a program that keeps looking (for a
// diskette to go or to come) is waiting, and scripted runs may act then, as
// on an empty keyboard poll.
void AfterLook(Machine& m, const std::string& dosName) {
    // The look is recorded before Service runs, so that whatever acts there can already see which
    // drive was looked at.
    m.LookedDrive = m.Drives().DriveOf(dosName);
    ++m.Looks;
    m.LookPending = true;
    m.Service(PollKind::EmptyInput);
}

}  // namespace

uint8_t DosFindFirst(const uint8_t* pattern, uint8_t length, uint8_t attributes) {
    Machine& m = TheMachine();
    std::string text = FromBytes(pattern, length);
    // The search is done before AfterLook: a diskette changed during that call shows up at the
    // program's next look, not in this answer.
    uint8_t rc = m.Drives().FindFirst(text, attributes);
    AfterLook(m, text);
    return rc;
}

namespace {

// The searches under way, by the number kept in the entry's own state, as
// DOS keeps its place in the transfer area: several may run at once.
struct Search {
    // All matches, gathered at the start of the search. A program may delete or create files
    // between steps without upsetting its place in the list.
    std::vector<DosDrives::Entry> Found;
    size_t Next = 0;
};
std::map<uint32_t, Search>& Searches() {
    static std::map<uint32_t, Search> searches;
    return searches;
}

void Fill(DosFound& found, const DosDrives::Entry& e) {
    found.Attributes = e.Attributes;
    found.Time[0] = static_cast<uint8_t>(e.Time);
    found.Time[1] = static_cast<uint8_t>(e.Time >> 8);
    found.Date[0] = static_cast<uint8_t>(e.Date);
    found.Date[1] = static_cast<uint8_t>(e.Date >> 8);
    // Low byte first, as DOS lays out its numbers: a size of 0x00012345 becomes 45 23 01 00.
    for (int i = 0; i < 4; ++i) found.Size[i] = static_cast<uint8_t>(e.Size >> (8 * i));
    // Twelve characters hold a full 8.3 name with its dot, so the closing zero lands at index 12
    // at the latest.
    size_t n = std::min<size_t>(e.Name.size(), 12);
    std::copy_n(e.Name.begin(), n, found.Name);
    found.Name[n] = 0;
}

uint8_t NextOf(DosFound& found, uint32_t id) {
    auto it = Searches().find(id);
    if (it == Searches().end()) return DosNoMoreFiles;
    Search& s = it->second;
    if (s.Next >= s.Found.size()) {
        // A finished search is dropped at once. Asking again with the same number finds no entry
        // and gets the same DosNoMoreFiles.
        Searches().erase(it);
        return DosNoMoreFiles;
    }
    Fill(found, s.Found[s.Next++]);
    return DosOk;
}

}  // namespace

uint8_t DosFindEntry(const uint8_t* pattern, uint8_t length, uint8_t attributes, DosFound& found) {
    static uint32_t lastId = 0;
    Machine& m = TheMachine();
    std::string text = FromBytes(pattern, length);
    Search s;
    // A walk through a tree is work, not a look for a diskette.
    m.Service(PollKind::Busy);
    uint8_t rc = m.Drives().FindAll(text, attributes, &s.Found);
    // On an error nothing has been stored and the caller's entry is untouched.
    if (rc != DosOk) return rc;
    uint32_t id = ++lastId;
    // The number goes into the caller's entry, where DosFindNextEntry reads it back in the same
    // byte order. A caller must therefore hand on the same entry, or a copy with these four bytes
    // intact.
    for (int i = 0; i < 4; ++i) found.Search[i] = static_cast<uint8_t>(id >> (8 * i));
    Searches()[id] = std::move(s);
    // The first match takes the same path as the later ones, so an empty result ends as
    // DosNoMoreFiles and its search is removed.
    return NextOf(found, id);
}

uint8_t DosFindNextEntry(DosFound& found) {
    uint32_t id = 0;
    for (int i = 0; i < 4; ++i) id |= static_cast<uint32_t>(found.Search[i]) << (8 * i);
    return NextOf(found, id);
}

namespace {

std::vector<uint32_t>& Table() {
    static std::vector<uint32_t> table;
    return table;
}

}  // namespace

bool DosTableReserve(uint16_t words) {
    // Only the first reservation with a size above 0 sets up the table, filled with zeros. Later
    // calls change neither its size nor its values.
    if (Table().empty()) Table().assign(words, 0);
    return true;
}

uint32_t DosTableGet(uint16_t index) {
    // An index beyond the table reads as 0, and DosTablePut ignores a write there.
    return index < Table().size() ? Table()[index] : 0;
}

void DosTablePut(uint16_t index, uint32_t value) {
    if (index < Table().size()) Table()[index] = value;
}

uint8_t DosRmDir(const uint8_t* path, uint8_t length) {
    if (uint8_t fault = InjectedFault()) return fault;
    Machine& m = TheMachine();
    m.Service(PollKind::Busy);
    std::string text = FromBytes(path, length);
    std::string host;
    uint8_t rc = m.Drives().Resolve(text, &host);
    // Each step runs only if the one before succeeded, so the first error is the one that is
    // logged and returned. A link to a directory does not count as a directory here.
    if (rc == DosOk && !IsDirectory(host)) rc = DosPathNotFound;
    // The host removes only an empty directory; one with files in it ends as DosAccessDenied.
    if (rc == DosOk && rmdir(host.c_str()) != 0) rc = DosAccessDenied;
    m.Log().Add("rmdir " + text + " " + std::to_string(rc));
    return rc;
}

uint8_t DosGetFileAttr(const uint8_t* name, uint8_t length, uint8_t* attributes) {
    Machine& m = TheMachine();
    std::string text = FromBytes(name, length);
    uint8_t rc = m.Drives().GetFileAttr(text, attributes);
    // Asking for attributes counts as a look at the drive, like DosFindFirst, since a program may
    // wait for a diskette this way too.
    AfterLook(m, text);
    return rc;
}

uint8_t DosMkDir(const uint8_t* path, uint8_t length) {
    Machine& m = TheMachine();
    m.Service(PollKind::Busy);
    std::string text = FromBytes(path, length);
    uint8_t rc = m.Drives().MakeDir(text);
    // Failures are logged as well, with their DOS code at the end of the line.
    m.Log().Add("mkdir " + text + " " + std::to_string(rc));
    return rc;
}
