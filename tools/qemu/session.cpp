/*
 * Runs a program under DOS in a QEMU machine and returns its status. RunQemuSession builds the
 * disks, opens two sockets, starts QEMU and hands the connections to PcRun; once QEMU is gone it
 * writes the screen dumps and, after an orderly end, the fixed disks. PcRun::Run is a loop:
 * reporter bytes become events for Take, QMP events tell of resets and switch-off, and RunActions
 * gives the PC at most one input a turn. They share readiness_, which decides when input may be
 * given, and Finish, whose first call settles the result.
 */
#include "tools/qemu/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/host/common/pc_run_start.h"
#include "platform/host/common/run_folder.h"
#include "platform/host/frontend/end_signals.h"
#include "platform/host/frontend/terminal/key_decoder.h"
#include "platform/host/frontend/terminal/renderer.h"
#include "platform/host/frontend/terminal/tty.h"
#include "platform/host/vpc/screen_dump.h"
#include "platform/host/vpc/screen_picture.h"
#include "tools/prep/installer_on_diskette.h"
#include "tools/qemu/pc_disks.h"
#include "tools/qemu/pc_keys.h"
#include "tools/qemu/pc_screen.h"
#include "tools/qemu/qmp.h"
#include "tools/qemu/reporter.h"

extern char** environ;

namespace {

void Say(const std::string& text) {
    std::fprintf(stderr, "kestral-qemu: %s\n", text.c_str());
}

// A listening socket QEMU connects to as a client, so nothing it says
// before the host looks is lost.
int Listen(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its closing null in sun_path. A longer one is refused rather than
    // cut, since a cut path would name another socket.
    if (path.size() >= sizeof addr.sun_path) {
        close(fd);
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Gives the connected socket, -2 when QEMU ended first, or -1 when the seconds ran out. The wait
// is cut into polls of 100 ms so that a QEMU that ends at once is noticed long before the
// deadline.
int AcceptWithin(int listener, pid_t qemu, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            // Non-blocking, because PcRun::Run reads the reporter until nothing is left and would
            // otherwise hang in the last read, with the signals and the time limit unwatched.
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) return fd;
        }
        int status;
        if (waitpid(qemu, &status, WNOHANG) == qemu) return -2;
    }
    return -1;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using Clock = std::chrono::steady_clock;

// How long an expect waits; tests of the machine itself may shorten it.
uint64_t ExpectLimitMs() {
    // A whole number from 1 to 600000 is taken; a value such as "5s", "0" or an empty one leaves
    // the limit at 60000.
    const char* v = std::getenv("KESTRAL_TEST_EXPECT_LIMIT_MS");
    if (v && *v) {
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        if (*end == '\0' && n > 0 && n <= 600000) return static_cast<uint64_t>(n);
    }
    return 60000;
}

// The default program: the one a build wrote in the root of the first
// diskette, else of the first drive mapped (InstallerOnDiskette); empty
// with `*why` when none can be told.
std::string DefaultProgram(const QemuOptions& options, std::string* why) {
    // Among the diskette drives the lowest letter wins, whatever the order of the mappings: B
    // given before A still gives A. With no diskette drive the first mapping is used, so
    // options.Drives must not be empty.
    const DriveMapping* first = nullptr;
    for (const auto& m : options.Drives)
        if (m.Diskette && (!first || m.Letter < first->Letter)) first = &m;
    if (!first) first = &options.Drives.front();
    if (first->Media.empty() || first->Media.front().empty()) {
        *why = std::string("drive ") + first->Letter +
               ": holds no diskette at the start; name the program with --program";
        return "";
    }
    std::string name = kestral::prep::InstallerOnDiskette(first->Media.front(), why);
    if (name.empty()) {
        *why = std::string("drive ") + first->Letter + ": " + *why;
        return "";
    }
    return std::string(1, first->Letter) + ":\\" + name;
}

// What is typed at the DOS prompt to start the program, as a person does:
// the drive, the folder, the name.
std::vector<std::string> StartCommands(const std::string& program) {
    // "A:\TOOLS\SETUP.EXE" gives "A:", "CD \TOOLS" and "SETUP"; "A:\SETUP.EXE" has an empty folder
    // and gives just "A:" and "SETUP". The program must be a full path with a drive and a
    // backslash, as both are cut out by position.
    std::vector<std::string> lines = {program.substr(0, 2)};
    size_t slash = program.rfind('\\');
    std::string folder = program.substr(2, slash - 2);
    if (!folder.empty()) lines.push_back("CD " + folder);
    std::string name = program.substr(slash + 1);
    lines.push_back(name.substr(0, name.find('.')));
    return lines;
}

// One run of the program, from the boot to its status. It keeps references to the options,
// actions, QMP channel, log and disks, which must therefore outlive it, and it leaves closing the
// reporter's descriptor to the caller.
class PcRun {
  public:
    PcRun(const QemuOptions& options, const std::vector<ScriptAction>& actions, QmpChannel& qmp,
          int reporter, const std::string& work, std::ofstream& log, const PcDisks& disks,
          bool interactive)
        : interactive_(interactive),
          options_(options),
          actions_(actions),
          qmp_(qmp),
          reporter_(reporter),
          work_(work),
          log_(log),
          disks_(disks),
          start_(Clock::now()),
          expectLimit_(ExpectLimitMs()) {
        // Left at 0 no start of a program matches, since the count compared with it is raised
        // before the comparison and so begins at 1.
        if (const char* v = std::getenv("KESTRAL_TEST_EJECT_AT_EXEC")) ejectAtExec_ = std::atoi(v);
    }

    // The status of the run; `orderly` when DOS was at rest at its end, so
    // the fixed disks may be written back.
    int Run(const std::string& program, bool* orderly);
    const ScreenImage& LastScreen() const { return screen_; }
    bool HaveScreen() const { return haveScreen_; }

  private:
    // Booting lasts until a DOS prompt shows, Starting while the start lines are typed and the
    // program has not begun, Running from there on. After a restart Booting leads straight to
    // Running, so the program is not typed a second time.
    enum class Phase { Booting, Starting, Running };

    // In the terminal: the PC's screen drawn, the keys typed into it.
    void DrawScreen();
    void TakeTerminalInput();
    void NextDiskette();
    int DisketteCount(int drive) const;
    // The standing orders of `insert X asked always`.
    std::vector<ScriptAction> standing_;
    bool interactive_;
    ScreenRenderer renderer_;
    TerminalKeyDecoder keyDecoder_;
    uint64_t lastDraw_ = 0;

    // Milliseconds since the constructor ran. The readiness, the actions and the drawing all take
    // their times from here, and the clock is steady, so a change of the host's time does not
    // stretch or cut a wait.
    uint64_t Now() const {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
    }
    // Flushed at each line, so the log is complete up to the last event even when the run is
    // killed.
    void Log(const std::string& line) {
        if (log_) log_ << line << "\n" << std::flush;
    }
    bool ReadScreen();
    std::string ReadVectors();
    void CompareVectors();
    bool TypeWords(const std::vector<uint16_t>& words, std::string* why);
    bool TypeLine(const std::string& line, std::string* why);
    bool Hmp(const std::string& command, std::string* why);
    bool Insert(const ScriptAction& a, std::string* why);
    // Handles what the reporter said; sets done_ when the run is over.
    void Take(const ReporterEvent& e);
    // One turn of the script; sets done_ when the run is over.
    void RunActions();
    // Shows the PC's screen as it is now or, if it cannot be read, the last one read. The end is
    // not orderly, so the fixed disks are not written back.
    void Fail(const std::string& why) {
        Say("script failed: " + why);
        if (ReadScreen() || haveScreen_) std::fputs(ScreenText(screen_).c_str(), stderr);
        Log("script-failed");
        Finish(ScriptFailedStatus, false);
    }
    // The first call decides and later ones change nothing, so a caller may finish in the middle
    // of a turn. If the program had already ended, its own last screen is put back, because the
    // shell may since have written its prompt over screen_.
    void Finish(int status, bool orderly) {
        if (done_) return;
        if (endingStatus_ >= 0) screen_ = endScreen_;
        done_ = true;
        status_ = status;
        orderly_ = orderly;
    }
    std::string CursorRowText() const;

    const QemuOptions& options_;
    const std::vector<ScriptAction>& actions_;
    QmpChannel& qmp_;
    int reporter_;
    std::string work_;
    std::ofstream& log_;
    const PcDisks& disks_;
    Clock::time_point start_;
    uint64_t expectLimit_;

    ReporterDecoder decoder_;
    InputReadiness readiness_;
    Phase phase_ = Phase::Booting;
    // Set by the reporter's Booted and cleared at a restart.
    bool booted_ = false;
    bool restarted_ = false;
    std::vector<std::string> startLines_;
    size_t nextStartLine_ = 0;
    // True from the last start line typed until a Started is reported, which is then taken to be
    // the program's.
    bool awaitingStart_ = false;
    uint64_t startTypedAt_ = 0;
    // The depth the program itself runs at, -1 while none is known. A program started by the shell
    // at depth 1 has 2; its own starts are reported with 2, and its return with 1.
    int programDepth_ = -1;
    int programExecs_ = 0;
    int ejectAtExec_ = 0;
    int lastStatus_ = -1;  // after a restart: the last program the script ran
    bool inputAfterRestart_ = false;

    size_t next_ = 0;
    // Whether actionSince_ belongs to the action at next_. It is cleared when next_ moves on and
    // when a standing order acts, so that waits and limits are counted from a fresh start.
    bool actionStarted_ = false;
    uint64_t actionSince_ = 0;
    // Set by ScreenChanged and cleared by a successful ReadScreen. It begins true so that the
    // first look is not put off.
    bool screenDirty_ = true;
    uint64_t lastLook_ = 0;
    // An index past the end counts as diskette 1, the one put in the drive when QEMU is started;
    // places added later are filled with 1 for the same reason.
    std::vector<int> inserted_;  // by drive letter index: the diskette in it, 0 none

    std::string vectorsAtStart_;  // the interrupt vectors as the program found them
    ScreenImage screen_;
    bool haveScreen_ = false;
    bool done_ = false;
    bool orderly_ = false;
    // The program typed has ended with this status (-1 while it runs), at
    // endingSince_, leaving endScreen_; the run ends once the shell is
    // back at its prompt.
    int endingStatus_ = -1;
    uint64_t endingSince_ = 0;
    ScreenImage endScreen_;
    int status_ = NoResultStatus;
};

// QEMU saves the PC's memory to files in the run's folder, which are then read back and decoded.
// The time of the look and the dirty mark change only when both saves and the decoding succeed, so
// after a failure the screen is still due to be read.
bool PcRun::ReadScreen() {
    std::string page = work_ + "/page.bin", bios = work_ + "/bios.bin", answer, why;
    if (!qmp_.Execute(
            "{\"execute\": \"pmemsave\", \"arguments\": {\"val\": 753664, \"size\": 4000, "
            "\"filename\": " +
                JsonString(page) + "}}",
            &answer, &why) ||
        !qmp_.Execute("{\"execute\": \"pmemsave\", \"arguments\": {\"val\": 1024, \"size\": 256, "
                      "\"filename\": " +
                          JsonString(bios) + "}}",
                      &answer, &why))
        return false;
    if (!ScreenFromMemory(ReadText(page), ReadText(bios), &screen_)) return false;
    haveScreen_ = true;
    lastLook_ = Now();
    screenDirty_ = false;
    return true;
}

// The table is 256 vectors of 4 bytes. Failure gives an empty string, which CompareVectors
// recognises by its length.
std::string PcRun::ReadVectors() {
    std::string path = work_ + "/vectors.bin", answer, why;
    if (!qmp_.Execute("{\"execute\": \"pmemsave\", \"arguments\": {\"val\": 0, \"size\": 1024, "
                      "\"filename\": " +
                          JsonString(path) + "}}",
                      &answer, &why))
        return "";
    return ReadText(path);
}

// A program must leave the PC's interrupt vectors as it found them: the
// log says which it did not.
void PcRun::CompareVectors() {
    std::string now = ReadVectors();
    // Without a full table from both moments nothing can be said, so nothing is logged.
    if (vectorsAtStart_.size() != 1024 || now.size() != 1024) return;
    std::string changed;
    for (int v = 0; v < 256; ++v) {
        if (now.compare(static_cast<size_t>(v * 4), 4, vectorsAtStart_, static_cast<size_t>(v * 4),
                        4) == 0)
            continue;
        auto word = [](const std::string& s, int at) {
            // Bytes are made unsigned before they are joined, low byte first; a plain char of 0x80
            // or more could otherwise spread its sign over the high byte. The offset lies before
            // the segment, so the bytes 56 01 70 0C are written as 0C70:0156.
            return static_cast<unsigned>(static_cast<uint8_t>(s[static_cast<size_t>(at)]) |
                                         static_cast<uint8_t>(s[static_cast<size_t>(at + 1)]) << 8);
        };
        char text[48];
        // One entry takes 24 characters and a closing null, well within the buffer.
        std::snprintf(text, sizeof text, " %02X:%04X:%04X->%04X:%04X", v,
                      word(vectorsAtStart_, v * 4 + 2), word(vectorsAtStart_, v * 4),
                      word(now, v * 4 + 2), word(now, v * 4));
        changed += text;
    }
    Log(changed.empty() ? "vectors unchanged" : "vectors changed" + changed);
}

// The text of the row the cursor is in, without trailing blanks, so that a prompt ends in '>'
// whatever the rest of the row is filled with. The remainder by Rows keeps a cursor placed below
// the screen inside the cells.
std::string PcRun::CursorRowText() const {
    std::string row;
    for (int c = 0; c < ScreenImage::Columns; ++c) {
        uint8_t ch = screen_.Cells[screen_.CursorRow % ScreenImage::Rows][c].Char;
        row += static_cast<char>(ch == 0 ? ' ' : ch);
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

// A key's press and release, paced by QEMU: the keyboard controller holds
// a few bytes only, so keys go one after another as a fast typist's.
constexpr int KeyHoldMs = 10;

// Each word is a BIOS key, the scan code in the high byte and the character in the low one. It
// stops at the first key that cannot be typed or that QEMU refuses; the keys before it have been
// sent by then.
bool PcRun::TypeWords(const std::vector<uint16_t>& words, std::string* why) {
    for (uint16_t word : words) {
        std::vector<std::string> keys;
        if (!PcKeysForWord(word, &keys, why)) return false;
        std::string list;
        for (const auto& k : keys)
            list += std::string(list.empty() ? "" : ", ") + "{\"type\": \"qcode\", \"data\": \"" +
                    k + "\"}";
        std::string answer;
        if (!qmp_.Execute("{\"execute\": \"send-key\", \"arguments\": {\"keys\": [" + list +
                              "], \"hold-time\": " + std::to_string(KeyHoldMs) + "}}",
                          &answer, why))
            return false;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", word);
        Log(std::string("key ") + hex);
    }
    uint64_t now = Now();
    // The fence must stay up until the last key has arrived, not just the first. Five keys given
    // at 2000 put the last at 2000 + 4 * 10 = 2040, and a key taken before that does not make the
    // program ready.
    readiness_.InputGiven(true, now, now + (words.size() - 1) * KeyHoldMs);
    return true;
}

// The whole line is translated before a key is sent, so a character that cannot be typed leaves
// the prompt untouched.
bool PcRun::TypeLine(const std::string& line, std::string* why) {
    std::vector<uint16_t> words;
    // A sign's place is the digit it shares a key with: ')' is at 0, '!' at 1.
    static const char kShiftedDigits[] = ")!@#$%^&*(";
    for (char c : line) {
        // Only what start-up lines hold: letters, digits, a few signs.
        uint16_t word = 0;
        if (c >= 'A' && c <= 'Z') {
            // Scan codes follow the places of the keys, not the alphabet, hence a table from A to
            // Z. 'A' gives 0x1E in the high byte and 0x41 in the low one, 0x1E41.
            static const uint8_t scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                              0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                              0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
            word = static_cast<uint16_t>(scans[c - 'A'] << 8 | c);
        } else if (c >= '0' && c <= '9') {
            // The digits 1 to 9 have the scan codes 0x02 to 0x0A and 0 comes after them with 0x0B:
            // '7' gives 0x01 + 7 = 0x08 and so 0x0837.
            word = static_cast<uint16_t>((c == '0' ? 0x0B : 0x01 + (c - '0')) << 8 | c);
        } else {
            switch (c) {
                case ':':
                    word = 0x273A;
                    break;
                case '\\':
                    word = 0x2B5C;
                    break;
                case ' ':
                    word = 0x3920;
                    break;
                case '.':
                    word = 0x342E;
                    break;
                case '-':
                    word = 0x0C2D;
                    break;
                case '_':
                    word = 0x0C5F;
                    break;
                case '~':
                    word = 0x297E;
                    break;
                default:
                    // A shifted sign has the scan code of its digit but its own character: '&' is
                    // at 7 and gives 0x0826. A character found nowhere leaves word at 0.
                    for (int d = 0; d < 10; ++d)
                        if (c == kShiftedDigits[d])
                            word = static_cast<uint16_t>((d == 0 ? 0x0B : 0x01 + d) << 8 | c);
            }
        }
        // 0 stands for a character with no key here; small letters end up here as well, because
        // only capitals are translated above.
        if (word == 0) {
            *why = std::string("cannot type '") + c + "' at the DOS prompt";
            return false;
        }
        words.push_back(word);
    }
    // Enter ends the line and makes DOS act on it.
    words.push_back(0x1C0D);
    return TypeWords(words, why);
}

// Sends a command of the human monitor through QMP. QMP reports success even when the command
// itself failed, so the text that comes back has to be looked at too.
bool PcRun::Hmp(const std::string& command, std::string* why) {
    std::string answer;
    if (!qmp_.Execute(
            "{\"execute\": \"human-monitor-command\", \"arguments\": {\"command-line\": " +
                JsonString(command) + "}}",
            &answer, why))
        return false;
    // The human monitor answers its errors as text.
    size_t at = answer.find("\"return\": \"");
    // The marker is 11 characters long. A command that worked answers with an empty text, so what
    // follows begins with the closing quote and brace; other text is the error, taken up to the
    // next quote.
    std::string text = at == std::string::npos ? "" : answer.substr(at + 11);
    if (text.size() > 2 && text.substr(0, 2) != "\"}") {
        *why = "QEMU: " + command + ": " + text.substr(0, text.find('"'));
        return false;
    }
    return true;
}

// `drive` counts from 1 for A. A drive that is not mapped has 0 diskettes, so no diskette number
// fits it.
int PcRun::DisketteCount(int drive) const {
    for (const auto& d : disks_.Drives)
        if (d.Letter == 'A' + drive - 1) return static_cast<int>(d.Images.size());
    return 0;
}

// Drives and diskettes count from 1, and diskette 0 takes out what is in the drive. The number
// must not exceed the drive's DisketteCount, since it picks the image directly: diskette 2 is
// Images[1].
bool PcRun::Insert(const ScriptAction& a, std::string* why) {
    char letter = static_cast<char>('A' + a.Drive - 1);
    std::string device = letter == 'A' ? "floppy0" : "floppy1";
    const PcDisks::Diskettes* drive = nullptr;
    for (const auto& d : disks_.Drives)
        if (d.Letter == letter) drive = &d;
    std::string image =
        drive && a.Diskette > 0 ? drive->Images[static_cast<size_t>(a.Diskette - 1)] : "";
    // An image with an empty name is a place without a diskette, so it is an eject as well. The
    // eject is forced, so that it works even if the PC holds the drive locked.
    bool ok = image.empty() ? Hmp("eject -f " + device, why)
                            : Hmp("change " + device + " " + JsonString(image) + " raw", why);
    if (!ok) return false;
    size_t index = static_cast<size_t>(letter - 'A');
    if (inserted_.size() <= index) inserted_.resize(index + 1, 1);
    // Noted only after QEMU has accepted the change, so that inserted_ does not run ahead of the
    // machine.
    inserted_[index] = a.Diskette;
    Log("insert " + std::string(1, letter) + " " + std::to_string(a.Diskette));
    // No keys are on their way, so no fence is raised, but the quiet starts again: the program has
    // to show anew that it waits before the next input is given.
    readiness_.InputGiven(false, Now(), Now());
    return true;
}

// A screen that cannot be read leaves the terminal and lastDraw_ as they are, so the next turn
// tries again.
void PcRun::DrawScreen() {
    if (!ReadScreen()) return;
    std::string out;
    renderer_.Render(screen_, &out);
    if (!out.empty()) tty::WriteAll(out);
    lastDraw_ = Now();
}

// Ctrl-F4: the next diskette of the first diskette drive, the last wrapping
// to the first, as in the host's virtual PC and in DOSBox.
void PcRun::NextDiskette() {
    if (disks_.Drives.empty()) return;
    const auto& drive = disks_.Drives.front();
    int index = drive.Letter - 'A';
    if (inserted_.size() <= static_cast<size_t>(index))
        inserted_.resize(static_cast<size_t>(index) + 1, 1);
    int count = static_cast<int>(drive.Images.size());
    // With three diskettes 1 goes to 2, 2 to 3 and 3 back to 1; an empty drive, 0, gets diskette
    // 1.
    int next = inserted_[static_cast<size_t>(index)] % count + 1;
    ScriptAction a;
    a.Kind = ScriptAction::Insert;
    a.Drive = index + 1;
    a.Diskette = next;
    std::string why;
    Insert(a, &why);
}

// Standard input must be non-blocking, as RunQemuSession makes it, or the read loop would stop the
// whole run until a key is pressed.
void PcRun::TakeTerminalInput() {
    uint8_t bytes[256];
    ssize_t n;
    while ((n = read(0, bytes, sizeof bytes)) > 0)
        keyDecoder_.Feed(bytes, static_cast<size_t>(n), static_cast<uint32_t>(Now()));
    // Called even when no byte came, so that the decoder learns of the time that passed.
    keyDecoder_.Tick(static_cast<uint32_t>(Now()));
    TerminalInput input;
    std::string why;
    while (keyDecoder_.Next(&input)) {
        switch (input.Kind) {
            case InputKind::Key:
                // A key no US keyboard types is dropped, as a PC would.
                TypeWords({input.BiosWord}, &why);
                break;
            // Ctrl and Pause pressed together are what the PC's keyboard knows as Ctrl-Break. It
            // goes to QEMU directly, since it is not one of the key words that TypeWords takes.
            case InputKind::CtrlBreak: {
                std::string answer;
                qmp_.Execute(
                    "{\"execute\": \"send-key\", \"arguments\": {\"keys\": [{\"type\": "
                    "\"qcode\", \"data\": \"ctrl\"}, {\"type\": \"qcode\", \"data\": "
                    "\"pause\"}]}}",
                    &answer, &why);
                Log("break");
                break;
            }
            case InputKind::NextDiskette:
                NextDiskette();
                break;
            default:
                break;  // the PC has no mouse driver
        }
    }
}

// Brings the run's state up to date with one event. The readiness is told first, whatever the
// kind, so that it is current when RunActions asks for it later in the turn.
void PcRun::Take(const ReporterEvent& e) {
    uint64_t now = Now();
    readiness_.Observe(e, now);
    switch (e.Kind) {
        case ReporterEvent::Booted:
            booted_ = true;
            break;
        case ReporterEvent::ScreenChanged:
            screenDirty_ = true;
            break;
        case ReporterEvent::Started:
            // Tests of the machine itself take the diskette out as the
            // program starts its Nth program (a copy from it, say): no
            // script action can act while the program is busy.
            if (programDepth_ >= 0 && e.Depth == programDepth_ && ++programExecs_ == ejectAtExec_) {
                // Drive 1 with diskette 0 empties drive A. The start of the program itself is not
                // counted, because programDepth_ is still -1 when that is reported.
                ScriptAction out;
                out.Kind = ScriptAction::Insert;
                out.Drive = 1;
                out.Diskette = 0;
                std::string why;
                if (!Insert(out, &why)) Say(why);
            }
            if (awaitingStart_) {
                awaitingStart_ = false;
                // The depth reported is that of the caller: a shell at 1 starts the program, which
                // then runs at 2.
                programDepth_ = e.Depth + 1;
                phase_ = Phase::Running;
                Log("start " + startLines_.back());
            }
            break;
        case ReporterEvent::ReturnWord:
            // Programs started by the program end with a greater depth and are passed over; with
            // programDepth_ 2 only a return reported at depth 1 is the program's.
            if (programDepth_ < 0 || e.Depth != programDepth_ - 1) break;
            // The screen is read at once, before the shell has had much time to write its prompt
            // over what the program left.
            ReadScreen();
            Log("return " + std::to_string(e.Word));
            if (restarted_) {
                lastStatus_ = e.Word & 0xFF;
                break;
            }
            // Looking for a text the program never showed fails the run.
            if (next_ < actions_.size() && actions_[next_].Kind == ScriptAction::Expect) {
                Fail("line " + std::to_string(actions_[next_].Line) +
                     ": the program ended before \"" + actions_[next_].Text + "\" was shown");
                return;
            }
            // The low byte is the exit code: the word 0x0102 gives 2. The run is not finished
            // here; RunActions does that once the shell is at rest.
            endingStatus_ = e.Word & 0xFF;
            endingSince_ = now;
            endScreen_ = screen_;
            break;
        default:
            break;
    }
}

// How long the shell may take to be back at its prompt after the program
// typed has ended.
constexpr uint64_t EndingMs = 2000;

// The ending comes first, then the boot, the start lines, the standing orders and last the script.
// After an input it returns, because `ready` was found before that input and no longer tells
// anything about the program.
void PcRun::RunActions() {
    uint64_t now = Now();
    std::string why;
    if (endingStatus_ >= 0) {
        // The shell sets its own break and critical-error handlers again
        // once it is back at its prompt: the vectors are compared there,
        // as they were read there before the program was typed.
        if (!readiness_.Ready(now) && now - endingSince_ < EndingMs) return;
        // Reached when the shell waits or EndingMs has passed, so a shell that does not report its
        // wait delays the end by 2 seconds at most.
        CompareVectors();
        Log("exit " + std::to_string(endingStatus_));
        Finish(endingStatus_, true);
        return;
    }
    if (phase_ == Phase::Booting) {
        // Both are needed: the report that the PC has booted, and a wait for input, so that the
        // row looked at below is one that DOS has finished writing.
        if (!booted_ || !readiness_.Ready(now)) return;
        if (!ReadScreen()) return;
        std::string row = CursorRowText();
        // DOS asks for the date and time when there is no AUTOEXEC.BAT: a
        // person presses Enter.
        if (row.find("new date") != std::string::npos ||
            row.find("new time") != std::string::npos) {
            if (!TypeWords({0x1C0D}, &why)) Fail(why);
            // The phase stays Booting, so the question for the time and then the prompt are met on
            // later turns in the same way.
            return;
        }
        // Something other than a prompt waits; the screen is looked at again next turn.
        if (row.empty() || row.back() != '>') return;
        if (restarted_) {
            phase_ = Phase::Running;
            programDepth_ = 1;
        } else {
            phase_ = Phase::Starting;
        }
    }
    if (phase_ == Phase::Starting) {
        if (awaitingStart_) {
            // Back at the prompt without the program started: DOS refused it.
            if (readiness_.ReadyForMs(now) > 1000 && now - startTypedAt_ > 2000) {
                // Ready for over a second, and over two seconds after the line was typed, means
                // that DOS has answered and is waiting again. The row read here is shown to the
                // user, and since DOS is at rest the end counts as orderly.
                ReadScreen();
                Say("DOS did not start " + options_.ProgramPath + ": " + CursorRowText());
                Finish(NoResultStatus, true);
            }
            return;
        }
        if (!readiness_.Ready(now)) return;
        // Read just before the line that starts the program, after the drive and folder have been
        // changed, so that what the shell did for those is not laid to the program.
        if (nextStartLine_ + 1 == startLines_.size()) vectorsAtStart_ = ReadVectors();
        // One line a turn: typing takes the readiness away, so "SETUP" is not sent until DOS has
        // dealt with "A:" and waits again.
        if (!TypeLine(startLines_[nextStartLine_], &why)) {
            Say(why);
            Finish(NoResultStatus, false);
            return;
        }
        if (++nextStartLine_ == startLines_.size()) {
            awaitingStart_ = true;
            startTypedAt_ = now;
        }
        return;
    }
    // In the terminal the keys come from TakeTerminalInput, and no script is followed.
    if (interactive_) return;
    bool ready = readiness_.Ready(now);
    // A standing order acts as an input action does, at a prompt that asks
    // for a diskette not yet in. One look at the screen serves them all.
    if (!standing_.empty() && ready && !readiness_.KeysPending(now) && ReadScreen()) {
        for (const ScriptAction& order : standing_) {
            // The order itself stays unchanged, so it can be resolved anew at the next prompt.
            ScriptAction resolved = order;
            if (!AskedInsert(screen_, order, DisketteCount(order.Drive), &resolved.Diskette,
                             &why)) {
                // A false answer has two meanings, told apart by the number left behind: a
                // diskette beyond those the drive has fails the run, while otherwise this order is
                // not asked for now and the next is tried.
                if (resolved.Diskette > DisketteCount(order.Drive)) return Fail(why);
                continue;
            }
            size_t index = static_cast<size_t>(order.Drive - 1);
            int in = index < inserted_.size() ? inserted_[index] : 1;
            // The diskette asked for is already in. Without this test a prompt still on the screen
            // would be answered again and again, and the script would not get its turn.
            if (resolved.Diskette == in) continue;
            if (!Insert(resolved, &why)) return Fail(why);
            // The action waiting stays, its time counted afresh.
            actionStarted_ = false;
            return;
        }
    }
    // Expects, dumps and waits that are done lead on to the next action in the same turn; an input
    // ends the turn.
    while (next_ < actions_.size() && !done_) {
        const ScriptAction& a = actions_[next_];
        // Actions that only look or wait go on while the program is busy; the others need it
        // ready. A diskette may go in a little earlier, as ReadyForDiskette allows.
        bool observes = a.Kind == ScriptAction::Expect || a.Kind == ScriptAction::Dump ||
                        a.Kind == ScriptAction::Wait;
        if (!ready && !observes &&
            !(a.Kind == ScriptAction::Insert && readiness_.ReadyForDiskette(now)))
            return;
        // The time begins when the action first gets its turn, not when the one before it ended,
        // so an input still held back by the readiness has not begun.
        if (!actionStarted_) {
            actionStarted_ = true;
            actionSince_ = now;
        }
        switch (a.Kind) {
            case ScriptAction::Key:
            case ScriptAction::Type:
                if (!TypeWords(a.Keys, &why))
                    return Fail("line " + std::to_string(a.Line) + ": " + why);
                break;
            case ScriptAction::Break: {
                std::string answer;
                if (!qmp_.Execute(
                        "{\"execute\": \"send-key\", \"arguments\": {\"keys\": [{\"type\": "
                        "\"qcode\", \"data\": \"ctrl\"}, {\"type\": \"qcode\", \"data\": "
                        "\"pause\"}]}}",
                        &answer, &why))
                    return Fail("line " + std::to_string(a.Line) + ": " + why);
                Log("break");
                // No fence after a break, as it need not be taken as a key.
                readiness_.InputGiven(false, now, now);
                break;
            }
            case ScriptAction::Insert: {
                ScriptAction resolved = a;
                if (a.Always) {
                    // The action only registers the order and is done; the order acts from the
                    // next turn on, and more than one may stand.
                    standing_.push_back(a);
                    ++next_;
                    actionStarted_ = false;
                    continue;
                }
                // A plain `asked` has to find its prompt now, so a screen that asks for no
                // diskette fails the run, where a standing order would go on waiting.
                if (a.Diskette == ScriptAction::Asked) {
                    if (!ReadScreen()) return;
                    if (!AskedInsert(screen_, a, DisketteCount(a.Drive), &resolved.Diskette, &why))
                        return Fail(why);
                }
                if (!Insert(resolved, &why))
                    return Fail("line " + std::to_string(a.Line) + ": " + why);
                break;
            }
            case ScriptAction::Wait:
                // A wait of 500 begun at 2000 ends on the first turn at 2500 or later.
                if (now - actionSince_ < a.Milliseconds) return;
                ++next_;
                actionStarted_ = false;
                continue;
            case ScriptAction::Expect: {
                // Until the keys are taken the screen is still the one from before them, and a
                // text left there could match too early.
                if (readiness_.KeysPending(now)) return;
                // The screen is read when a change was reported, and otherwise at most every 250
                // ms, since each look costs two memory saves through QEMU. An expect that follows
                // directly on one that matched therefore waits for a change or for those 250 ms.
                if (screenDirty_ || now - lastLook_ >= 250) {
                    if (!ReadScreen()) return;
                    if (ScreenShowsText(screen_, a.Text)) {
                        ++next_;
                        actionStarted_ = false;
                        continue;
                    }
                }
                if (now - actionSince_ >= expectLimit_)
                    Fail("line " + std::to_string(a.Line) + ": expected \"" + a.Text +
                         "\", not shown after " + std::to_string(expectLimit_ / 1000) + " seconds");
                return;
            }
            case ScriptAction::Dump: {
                // For the same reason as with an expect: the picture must show what the keys
                // brought about.
                if (readiness_.KeysPending(now)) return;
                if (!ReadScreen()) return;
                std::string err;
                // The action's text is the file to write. A picture of the text kind gets its
                // colours in a second file beside it, named with ".attrs" added; other kinds get
                // none.
                if (!WriteScreenPicture(
                        screen_, a.Text,
                        PictureKindFor(a.Text) == PictureKind::Text ? a.Text + ".attrs" : "", &err))
                    return Fail("line " + std::to_string(a.Line) + ": cannot write " + err);
                ++next_;
                actionStarted_ = false;
                continue;
            }
            case ScriptAction::Click:
            case ScriptAction::Move:
                return Fail("line " + std::to_string(a.Line) + ": the PC has no mouse driver");
        }
        // Only keys, breaks and diskettes put in come this far, as the other actions have
        // continued or returned above.
        if (restarted_) inputAfterRestart_ = true;
        ++next_;
        actionStarted_ = false;
        return;
    }
    if (done_) return;
    // Every action done.
    uint64_t readyFor = readiness_.ReadyForMs(now);
    if (restarted_) {
        // After a restart the script drives DOS itself: it ends once DOS
        // waits at its prompt again.
        // What DOS ran itself (a batch file, a command of its shell)
        // leaves the ERRORLEVEL as the boot left it, 0.
        if (readyFor >= 500) {
            // The order matters: a program's status comes first, then 0 if the script gave any
            // input since the restart, and RestartStatus if it merely watched.
            int status = lastStatus_ >= 0 ? lastStatus_ : inputAfterRestart_ ? 0 : RestartStatus;
            Log(status == RestartStatus ? "restart-end" : "exit " + std::to_string(status));
            Finish(status, true);
        }
        return;
    }
    // The wait must last 10 seconds, so a program that pauses at a prompt and goes on by itself
    // does not fail the run. One that keeps working is left alone until it ends or the time limit
    // is reached.
    if (readyFor >= 10000) Fail("the script ran out while the program waits for input");
}

// Loops until Finish has been called. Each turn looks at signals and the time limit, then the
// terminal, the reporter and QMP, and acts last, so that the script decides on the newest state.
int PcRun::Run(const std::string& program, bool* orderly) {
    startLines_ = StartCommands(program);
    auto deadline = Clock::now() + std::chrono::seconds(options_.TimeoutSeconds);
    std::vector<ReporterEvent> events;
    uint8_t bytes[4096];
    while (!done_) {
        if (int sig = end_signals::Pending()) {
            Log("signal " + std::to_string(sig));
            // A run ended by a signal gives 128 and its number, as shells do: 130 for SIGINT,
            // which is 2.
            Finish(128 + sig, false);
            break;
        }
        if (Clock::now() > deadline) {
            ReadScreen();
            Say("no result after " + std::to_string(options_.TimeoutSeconds) +
                " seconds; QEMU stopped");
            if (haveScreen_) std::fputs(ScreenText(screen_).c_str(), stderr);
            Finish(TimeoutStatus, false);
            break;
        }
        pollfd fds[3] = {{reporter_, POLLIN, 0}, {qmp_.Fd(), POLLIN, 0}, {0, POLLIN, 0}};
        // The result is not looked at, because the sources are non-blocking and are read anyway.
        // The 20 ms limit keeps the turns coming when nothing arrives, which the waits and limits
        // in RunActions depend on.
        poll(fds, interactive_ ? 3 : 2, 20);
        if (interactive_) {
            if (int sig = tty::PendingSignal()) {
                Log("signal " + std::to_string(sig));
                Finish(128 + sig, false);
                break;
            }
            if (tty::Resized()) renderer_.Invalidate();
            // Keys pressed earlier stay unread until the program runs, so they cannot mix with the
            // lines typed to start it.
            if (phase_ == Phase::Running) TakeTerminalInput();
            // Drawn at a reported change, and at least about every 100 ms without one.
            if (screenDirty_ || Now() - lastDraw_ >= 100) DrawScreen();
        }
        ssize_t n;
        // The reporter is emptied before QMP is asked, so a return word already sent is taken
        // before a restart or the end of QEMU is dealt with.
        while ((n = read(reporter_, bytes, sizeof bytes)) > 0) {
            events.clear();
            decoder_.Feed(bytes, static_cast<size_t>(n), &events);
            for (const auto& e : events) {
                Take(e);
                // Once the run is decided, the rest of the bytes read must not change its state.
                if (done_) break;
            }
            if (done_) break;
        }
        if (done_) break;
        if (!qmp_.Pump()) {
            // QEMU is reaped by the caller, which started it.
            Say("QEMU ended without the program's result");
            Finish(NoResultStatus, false);
            break;
        }
        for (const auto& event : qmp_.TakeEvents()) {
            if (event == "RESET") {
                Log("restart");
                // With no action left, or in the terminal, the restart itself is the result.
                // Otherwise the script goes on in the PC that boots again.
                if (next_ >= actions_.size() || interactive_) {
                    Finish(RestartStatus, true);
                    break;
                }
                restarted_ = true;
                booted_ = false;
                phase_ = Phase::Booting;
                // The old readiness speaks of programs that are gone, and the decoder might hold
                // half a report from before the reset, which would swallow the first bytes after
                // it. The script's place, its standing orders and the diskettes in the drives are
                // kept.
                readiness_ = InputReadiness();
                decoder_ = ReporterDecoder();
                programDepth_ = -1;
            } else if (event == "SHUTDOWN") {
                Say("the PC was switched off before the program's result");
                Finish(NoResultStatus, false);
                break;
            }
        }
        if (done_) break;
        RunActions();
    }
    *orderly = orderly_;
    return status_;
}

}  // namespace

// The arguments, the DOS files, the program and the terminal are looked at before QEMU is started,
// so those failures leave no process behind.
int RunQemuSession(const QemuOptions& options, const std::vector<ScriptAction>& actions,
                   bool interactive) {
    // Gives 0 when every file needed to boot is there; StartPcRun is handed it as one of its
    // checks.
    auto systemComplete = [&options] {
        std::vector<std::string> missing = MissingSystemFiles(options.SystemDir);
        if (missing.empty()) return 0;
        std::string list;
        for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
        Say("the DOS to boot in " + options.SystemDir + " lacks " + list);
        return UsageStatus;
    };
    std::optional<RunFolder> folder;
    std::ofstream log;
    // A status other than 0 ends the run; past this point the folder is there to be used.
    if (int status = StartPcRun("kestral-qemu", {options.Qemu, "QEMU", "qemu-system-x86", "--qemu"},
                                options, systemComplete, &folder, &log))
        return status;
    const RunFolder& work = *folder;
    std::string noProgram;
    std::string program =
        options.ProgramPath.empty() ? DefaultProgram(options, &noProgram) : options.ProgramPath;
    if (program.empty()) {
        Say(noProgram);
        return UsageStatus;
    }
    PcDisks disks;
    std::string why;
    if (interactive && !tty::Usable(&why)) {
        Say(why);
        return UsageStatus;
    }
    if (!BuildPcDisks(options, work.Path(), &disks, &why)) {
        Say(why);
        return UsageStatus;
    }

    std::string qmpPath = work.Path() + "/qmp.sock", reporterPath = work.Path() + "/port.sock";
    // Both must listen before QEMU is started, because it connects to them while it starts. A run
    // folder whose path is too long for a socket fails here.
    int qmpListener = Listen(qmpPath), reporterListener = Listen(reporterPath);
    if (qmpListener < 0 || reporterListener < 0) {
        Say("cannot make the sockets QEMU talks to in " + work.Path());
        return NoResultStatus;
    }
    // Without the user's settings and QEMU's defaults the PC is the same on each host, but what it
    // needs has to be named, the screen card and the drives included. It boots from the fixed
    // disk, so a diskette in drive A does not boot in its place, and its clock holds local time,
    // as DOS expects.
    std::vector<std::string> args = {options.Qemu,
                                     "-M",
                                     "pc",
                                     "-cpu",
                                     options.Cpu,
                                     "-m",
                                     "16",
                                     "-display",
                                     "none",
                                     "-nic",
                                     "none",
                                     "-boot",
                                     "c",
                                     "-rtc",
                                     "base=localtime",
                                     "-no-user-config",
                                     "-nodefaults",
                                     "-vga",
                                     "std"};
    for (size_t i = 0; i < disks.FixedDisks.size(); ++i) {
        args.push_back("-drive");
        // The place on the bus follows the letter, C being 0 and D 1.
        args.push_back("file=" + disks.FixedDisks[i].Image + ",if=ide,format=raw,index=" +
                       std::to_string(disks.FixedDisks[i].Letter - 'C'));
    }
    for (const auto& d : disks.Drives) {
        // A drive without a first diskette is still given to QEMU, just without a file, so that
        // Insert can put one in later. A is index 0 and B is 1, matching floppy0 and floppy1
        // there.
        std::string drive = "if=floppy,index=" + std::to_string(d.Letter - 'A');
        if (!d.Images.empty() && !d.Images.front().empty())
            drive = "file=" + d.Images.front() + ",format=raw," + drive;
        args.push_back("-drive");
        args.push_back(drive);
    }
    // The first socket carries QMP, the second whatever the PC writes to port 0xE9, which is how
    // the reporter's bytes get here.
    for (std::string a :
         {std::string("-chardev"), "socket,id=qmp,path=" + qmpPath, std::string("-mon"),
          std::string("chardev=qmp,mode=control"), std::string("-chardev"),
          "socket,id=port,path=" + reporterPath, std::string("-device"),
          std::string("isa-debugcon,iobase=0xe9,chardev=port")})
        args.push_back(a);

    std::string qemuLog = work.Path() + "/qemu.log";
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must therefore not be changed until QEMU
    // has been started.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // QEMU must not read the terminal, whose keys belong to this program. Its output and errors go
    // to one file, which is shown if it does not start; descriptor 1 has to be opened before 2 is
    // made a copy of it.
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, qemuLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid;
    // The error comes back as the result, not in errno, which is why strerror is given `spawned`.
    int spawned = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        Say("cannot start QEMU '" + options.Qemu + "': " + std::strerror(spawned));
        return QemuMissingStatus;
    }
    auto reap = [&](bool kill_) {
        if (kill_) kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
    };
    int qmpFd = AcceptWithin(qmpListener, pid, 20);
    // The second wait is skipped if the first failed, so a QEMU that does not connect costs 20
    // seconds and not 40.
    int reporterFd = qmpFd >= 0 ? AcceptWithin(reporterListener, pid, 20) : -1;
    close(qmpListener);
    close(reporterListener);
    if (qmpFd < 0 || reporterFd < 0) {
        reap(true);
        std::string said = ReadText(qemuLog);
        Say("QEMU did not start: " + said.substr(0, 2000));
        return QemuMissingStatus;
    }
    // The channel has to be started before commands are sent, as QMP takes none until its opening
    // exchange is done.
    QmpChannel qmp(qmpFd);
    if (!qmp.Start(&why)) {
        reap(true);
        Say(why);
        return NoResultStatus;
    }
    bool orderly = false;
    PcRun run(options, actions, qmp, reporterFd, work.Path(), log, disks, interactive);
    if (interactive) {
        // Used just for its enter and leave sequences; the screen is drawn by the renderer inside
        // PcRun.
        ScreenRenderer renderer;
        tty::Enter(renderer.EnterSequence(), renderer.LeaveSequence());
        fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    }
    int status = run.Run(program, &orderly);
    if (interactive) {
        // The flag belongs to the open terminal, which the calling shell shares, and would stay
        // set for it after this program has ended.
        fcntl(0, F_SETFL, fcntl(0, F_GETFL) & ~O_NONBLOCK);
        tty::Leave();
    }
    std::string answer, ignored;
    // The answer does not matter: QEMU may have ended already.
    qmp.Execute("{\"execute\": \"quit\"}", &answer, &ignored);
    // QEMU ends at once on quit; a stuck one is not waited for.
    for (int i = 0; i < 50; ++i) {
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            // Marks QEMU as reaped, so the kill below is not sent to a process number that may
            // belong to another by then. The loop gives QEMU 50 times 20 ms, about a second.
            pid = -1;
            break;
        }
        usleep(20000);
    }
    if (pid > 0) reap(true);
    close(qmpFd);
    close(reporterFd);

    // Dumps are written for failed runs too, as long as one screen was read. A dump that cannot be
    // written is reported but does not change the status.
    if (run.HaveScreen()) {
        // The dump by its name's kind, as kestral-install writes it.
        std::string err;
        if (!options.DumpPath.empty() &&
            !WriteScreenPicture(run.LastScreen(), options.DumpPath, "", &err))
            Say("cannot write the screen dump " + err);
        if (!options.DumpAttrsPath.empty() &&
            !WriteDump(run.LastScreen(), "", options.DumpAttrsPath))
            Say("cannot write the attributes " + options.DumpAttrsPath);
    }
    // Done after QEMU has ended, when nothing writes to the images any more. If the writing back
    // fails, the program's own status gives way to NoResultStatus, so that even a program that
    // ended with 0 is not taken for a success.
    if (orderly) {
        std::vector<std::string> changes;
        if (!WriteBackPcDisks(disks, &changes, &why)) {
            Say("the fixed disks were not written back, their folders are as they were: " + why);
            return NoResultStatus;
        }
        for (const auto& c : changes)
            if (log) log << "written " << c << "\n";
    } else {
        // DOS may have been in the middle of a write, so the folders keep what they held, and each
        // one left out is named.
        for (const auto& d : disks.FixedDisks)
            if (!d.Folder.empty())
                Say("drive " + std::string(1, d.Letter) + ": not written back to " + d.Folder +
                    ": the run did not end with DOS at rest");
    }
    return status;
}
