// The virtual PC: one model of video page, keyboard buffer, mouse, clock,
// speaker and DOS, fed and watched by a front end (the user's terminal or a
// script). The platform door (platform.h) answers from the one Machine.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/host/vpc/drives.h"
#include "platform/host/vpc/event_log.h"
#include "platform/host/vpc/front_end.h"
#include "platform/host/vpc/screen_image.h"
#include "platform/platform.h"

struct MachineSettings {
    uint8_t DosMajor = 6;
    uint8_t DosMinor = 22;
    bool MousePresent = true;
    bool EnhancedKeyboard = true;
    std::string ProgramPath = "A:\\INSTALL.EXE";
    std::map<std::string, std::string> Environment;  // names upper case
    // Drives that report this much free space instead of their host
    // directory's (1 = A): a nearly full disk, for testing.
    std::map<int, int32_t> FreeSpace;
};

class Machine {
  public:
    explicit Machine(MachineSettings settings);

    void AttachFrontEnd(FrontEnd* frontEnd) { frontEnd_ = frontEnd; }
    const MachineSettings& Settings() const { return settings_; }
    DosDrives& Drives() { return drives_; }
    EventLog& Log() { return log_; }
    const EventLog& Log() const { return log_; }

    // --- video
    ScreenImage Screen;
    uint8_t TextAttr = 0x07;
    void WriteTeletype(uint8_t c);
    void ScrollUp();
    void ClearScreen();
    // The screen just before and just after the last ClearScreen: the final
    // dump shows what a clear on the way out took from the user.
    ScreenImage ScreenBeforeClear;
    ScreenImage ScreenAfterClear;
    void ClearToEndOfRow();

    // --- keyboard: words as the BIOS keeps them, AH scan code, AL character
    // A keystroke enters the BIOS buffer; logged as "key AHAL" in hex.
    void PushKey(uint16_t biosWord);
    bool KeyWaiting();
    // Whether a keystroke is queued, without letting the front end in.
    bool KeyQueued() const { return !keys_.empty(); }
    uint16_t PopKey();
    // Counts every keystroke put in and taken out: a front end tells from
    // it whether the program has dealt with its keys since it last looked.
    uint32_t KeyChanges() const { return keyChanges_; }
    // The standard read's pending scan code after a 0 character.
    int PendingScan = -1;
    uint8_t ShiftFlags = 0;
    // Blocks (polling the front end) until a keystroke is waiting.
    void WaitForKey();

    // --- mouse driver, virtual units of 8 per cell
    struct MouseState {
        uint16_t Buttons = 0;
        int X = 0;
        int Y = 0;
        uint16_t MickeysX = 8;
        uint16_t MickeysY = 16;
        uint32_t Reads = 0;  // calls made to the driver, for tests
    } Mouse;
    void MoveMouseCells(int columns, int rows);

    // --- timer and speaker
    uint64_t NowMs() const;
    void Sleep(uint32_t milliseconds);
    void SpeakerOn(uint16_t hertz);
    void SpeakerOff();
    void Idle();
    // See FrontEnd::WaitWithChild.
    bool WaitWithChild(pollfd* fds, size_t count, int timeoutMs) {
        return frontEnd_ && !ended_ && frontEnd_->WaitWithChild(*this, fds, count, timeoutMs);
    }
    // The last look at a drive (a search or an attribute read): which drive
    // (0 before any), and how many looks there have been. A program that
    // keeps looking at a diskette drive between pauses is waiting for a
    // diskette.
    int LookedDrive = 0;
    uint64_t Looks = 0;
    // Set by each look, cleared by the front end that took it: a wait after
    // a look ends in time for the next look to see a changed drive.
    bool LookPending = false;

    // --- DOS programs (exec.cpp): the INT 21h vector, null while it
    // holds the machine's own handler, and the last child's return word.
    DosVector IntVector21 = nullptr;
    uint16_t ChildReturnWord = 0;
    // Set while a child program runs: ends it on every way out.
    std::function<void()> EndChild;
    std::function<void()> InterruptChild;

    // --- exit procedures and the end of the program
    using ExitProcedure = void (*)();
    ExitProcedure ExitProc = nullptr;
    [[noreturn]] void Halt(StopKind kind, int code);
    // A Ctrl-Break seen by the front end; acted on at the next service call.
    // While a child runs, the break is the child's, as DOS hands it to the
    // program in front; the installer then sees it in the return word.
    // Logged as "break" either way.
    void RequestBreak() {
        log_.Add("break");
        if (InterruptChild)
            InterruptChild();
        else
            breakPending_ = true;
    }
    void RequestSignalStop(int signalNumber) { signalPending_ = signalNumber; }
    // Runs the exit-procedure chain: each procedure puts back the one
    // registered before it, so it runs until nobody puts one back.
    void RunExitProcedures();
    // Lets the front end in and acts on a pending break or signal.
    void Service(PollKind kind);
    // Fault injection for tests of the file services (dos_text_files.cpp):
    // the operation numbered FailFileOperation, counted from 1 in
    // FileOperations, fails with FileFaultCode, or stops the machine there
    // as a power cut would when the code is 0.
    int FailFileOperation = 0;
    uint8_t FileFaultCode = 0;
    int FileOperations = 0;
    // What the program's end wrote for the user (the fatal-error report),
    // repeated on the real terminal once it is given back.
    std::string StopMessage;

  private:
    // A Ctrl-Break or a signal the front end saw ends the program now.
    void ActOnPending();

    MachineSettings settings_;
    FrontEnd* frontEnd_ = nullptr;
    DosDrives drives_;
    EventLog log_;
    std::deque<uint16_t> keys_;
    uint32_t keyChanges_ = 0;
    uint16_t speakerHertz_ = 0;
    uint64_t speakerSince_ = 0;
    bool breakPending_ = false;
    int signalPending_ = 0;
    bool ended_ = false;
    bool inService_ = false;
};

// The machine the platform door answers from.
Machine& TheMachine();
void InstallMachine(Machine* machine);
