// The one interface between the virtual PC and what feeds and watches it:
// the user's terminal (frontend/terminal) or a script (frontend/script).
// The machine calls it; each front end implements it.
#pragma once

#include <cstddef>
#include <cstdint>

class Machine;
struct pollfd;

// How a run of the program ended.
enum class StopKind {
    Exit,          // the program ended with an exit code
    RunError,      // the fatal-error stop
    Break,         // Ctrl-Break reached the program
    Restart,       // the program restarted the computer
    Signal,        // the host asked the machine to stop (SIGTERM, SIGHUP, ...)
    ScriptFailed,  // an expect failed or the script ran out
};

// Thrown by the machine to unwind the program's stack once it has ended; the
// host's main catches it. The program never sees it.
struct MachineStop {
    StopKind Kind;
    int Code;
};

// What the program was doing when it let the outside world in.
enum class PollKind {
    Busy,        // a service that changes or reads the machine's state
    EmptyInput,  // it polled the keyboard, the mouse or a drive and got nothing
    IdleHint,    // a wait loop said it has nothing to do until input comes
    ChildQuiet,  // a child program runs and has been quiet for a while: it
                 // may wait for a line, or just work
    ChildBusy,   // a child program runs and writes, or is written to
};

class FrontEnd {
  public:
    virtual ~FrontEnd() = default;
    // Called on every service the program asks of the machine that may let
    // the outside world in (key tests, mouse reads, drive polls).
    virtual void Poll(Machine& machine, PollKind kind) = 0;
    // The program waits for that many milliseconds.
    virtual void Sleep(Machine& machine, uint32_t milliseconds) = 0;
    // A child program runs: sleeps until one of its descriptors is ready,
    // the user's input or a signal comes, or timeoutMs has passed (-1: no
    // limit). False when this front end has no such wait; the caller then
    // polls on its own rhythm.
    virtual bool WaitWithChild(Machine&, pollfd*, size_t, int) { return false; }
    // The machine's clock in milliseconds.
    virtual uint64_t NowMs() const = 0;
    // The program has ended: give the terminal back, report what the run
    // needs reported.
    virtual void Finish(Machine& machine, const MachineStop& stop) = 0;
};
