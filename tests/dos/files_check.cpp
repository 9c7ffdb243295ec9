// Runs under DOS: the path utilities and text files on DOS's own file
// services, in the folder DOSBox mounts as drive C:.
#include "fsutil/path_utils.h"
#include "fsutil/text_file.h"
#include "platform/platform.h"
#include "tests/dos/check_report.h"
#include "text/text.h"

namespace {

// Turns a condition into a word, so that it goes through the same text comparison as the paths and
// lines.
TextView YesNo(bool b) {
    return b ? Lit("yes") : Lit("no");
}

}  // namespace

using namespace dos_check;

extern "C" int main() {
    Text255 tree = MakeText(Lit("C:\\APP\\DATA\\OLD"));
    // One call makes the whole chain of folders; the checks on C:\APP\DATA and C:\APP, and the
    // test file below, depend on it.
    MakeDirTree(tree);
    Check("tree made", tree, Lit("C:\\APP\\DATA\\OLD"));
    Check("directory exists", YesNo(DirExists(Lit("C:\\APP\\DATA"))), Lit("yes"));
    Check("root exists", YesNo(DirExists(Lit("C:\\"))), Lit("yes"));
    Check("a directory is no file", YesNo(FileExists(Lit("C:\\APP"))), Lit("no"));
    Text255 relative = MakeText(Lit("APP"));
    // The expected result holds only while the current directory is the root of C:.
    ExpandPath(relative);
    Check("expanded", relative, Lit("C:\\APP"));
    Check("names", YesNo(PathNamesValid(Lit("C:\\APP.1"))), Lit("no"));
    Check("drive", YesNo(DriveValid(Lit("Q:\\APP"))), Lit("no"));

    TextFile file;
    Check("created", YesNo(CreateTextFile(file, Lit("C:\\APP\\TEST.TXT")) == 0), Lit("yes"));
    WriteTextLine(file, Lit("FILES=40"));
    WriteTextLine(file, Lit(""));
    Text255 longLine;
    RepeatChar(longLine, 255, 'x');
    WriteTextLine(file, longLine);
    // A Ctrl-Z ends the file for the line reader, not for a block reader.
    WriteTextLine(file, Lit("\x1A"));
    CloseTextFile(file);
    Check("a file exists", YesNo(FileExists(Lit("C:\\APP\\TEST.TXT"))), Lit("yes"));
    Check("opened", YesNo(OpenTextFile(file, Lit("C:\\APP\\TEST.TXT")) == 0), Lit("yes"));
    Text255 line;
    ReadTextLine(file, line);
    Check("first line", line, Lit("FILES=40"));
    ReadTextLine(file, line);
    Check("empty line", line, Lit(""));
    ReadTextLine(file, line);
    Check("long line", LongToText(line.Length(), 1), Lit("255"));
    // The reader counts as ended here although the Ctrl-Z and its CR LF, three bytes, are still in
    // the file.
    Check("at the end", YesNo(TextFileEnded(file)), Lit("yes"));
    CloseTextFile(file);
    // Blocks go on where the line reader left off, to the file's last byte.
    OpenTextFile(file, Lit("C:\\APP\\TEST.TXT"));
    // Takes FILES=40 and its CR LF, 10 of the file's 272 bytes, before the block reads start.
    ReadTextLine(file, line);
    const uint8_t* bytes = nullptr;
    uint16_t count = 0;
    uint16_t total = 0;
    uint8_t last = 0, ctrlZ = 0;
    // A block of zero bytes ends the loop, which also keeps the index count - 1 below in range.
    while (DosReadBlock(file.Handle, &bytes, &count) == 0 && count > 0) {
        // Once set, the flag stays set through later bytes and blocks.
        for (uint16_t i = 0; i < count; ++i) ctrlZ = bytes[i] == 0x1A ? 1 : ctrlZ;
        total = static_cast<uint16_t>(total + count);
        last = bytes[count - 1];
    }
    CloseTextFile(file);
    Check("bytes after the first line", LongToText(total, 1), Lit("262"));
    Check("the Ctrl-Z read", YesNo(ctrlZ == 1), Lit("yes"));
    Check("the last byte", YesNo(last == '\n'), Lit("yes"));
    RenameFile(Lit("C:\\APP\\TEST.TXT"), Lit("C:\\APP\\TEST.OLD"));
    Check("renamed", YesNo(FileExists(Lit("C:\\APP\\TEST.OLD"))), Lit("yes"));
    Check("deleted", YesNo(DeleteFile(Lit("C:\\APP\\TEST.OLD")) == 0), Lit("yes"));
    Check("gone", YesNo(FileExists(Lit("C:\\APP\\TEST.OLD"))), Lit("no"));
    // DOS numbers drives from 1 for A:, so 3 is C:.
    Check("free space", YesNo(DosDiskFree(3) > 0), Lit("yes"));
    return Done();
}
