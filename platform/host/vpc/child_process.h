// A host program run as a DOS child: on a pseudo-terminal of its own (its
// standard input and output) with standard error on a pipe, in a session
// and process group of its own, so that it can neither reach the user's
// terminal nor outlive the machine. Nothing here knows DOS beyond the
// error codes and the return word; the machine's side comes in through
// ChildEvents.
//
// What the child starts goes with it too: the machine is the subreaper of
// its descendants, and every process of the child's session or whose
// parents lead back to the machine is killed once the child has ended. A
// machine killed outright (SIGKILL) takes the child along by its parent-
// death signal; a grandchild that left the child's session then is adopted
// by init and lives on, as no cgroup holds the children.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct ChildEvents {
    // What the child wrote to its terminal, and to standard error.
    std::function<void(const uint8_t* bytes, size_t count)> Output;
    std::function<void(const uint8_t* bytes, size_t count)> ErrorOutput;
    // The child waits for one key without echo: the byte it gets.
    std::function<uint8_t()> SingleKey;
    // The child may be reading a line: the next typed character, false
    // when none is waiting.
    std::function<bool(uint8_t* c)> TypedChar;
    // Once every turn of the loop; quiet tells that the child has said and
    // been given nothing for a while, which is how waiting for input looks.
    std::function<void(bool quiet)> Turn;
    // Sleeps until one of fds is ready, the user does something, or
    // timeoutMs passes (-1: no limit); false when the caller must poll on
    // its own rhythm instead. Unset: the caller polls.
    std::function<bool(pollfd* fds, size_t count, int timeoutMs)> Wait;
};

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The DOS environment the child is given, names in upper case.
    std::map<std::string, std::string> DosEnvironment;

    // Starts program (a host path, run as it is: no shell, no search) with
    // the arguments in workDir. 0, or the DOS error code of a start that
    // failed: 2 not found, 3 no such working directory, 5 not allowed, 8 no
    // resources, 11 not a program.
    uint8_t Start(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workDir);
    // Serves the child until it has ended: its return word, the exit code
    // in the low byte, or 0100h for a child ended by a signal.
    uint16_t Run(const ChildEvents& events);
    // Hangs up on the child's process group and everything else it
    // started, then kills what is left after a moment's grace, and reaps
    // the child. Safe to call again.
    void End();
    // Ctrl-Break for the child: an interrupt to its process group.
    void Interrupt();

    // How long the child must be quiet before it counts as waiting.
    static constexpr int ChildWaitingQuietMs = 30;
    // How long its terminal may stay open after it ended, held by
    // something it left behind, before the run is over anyway.
    static constexpr int LingerMs = 100;
    static constexpr int LingerLimitMs = 1000;
    // Without a descriptor for the child's end, a quiet child is looked at
    // this often to see whether it has ended.
    static constexpr int ChildEndLookMs = 1000;
    // After a read of less than a block of the child's output, how long it
    // is given to write more before the next read.
    static constexpr int GatherUs = 200;
    static constexpr size_t GatherBytes = 16384;

  private:
    bool LeaderEnded();
    // The quiet child may be reading: its answer from the machine, by the
    // kind of read its terminal modes tell.
    void AnswerWaitingRead(const ChildEvents& events, std::string& toChild);
    // Bytes written to the terminal that the child has not read yet; 0
    // when that cannot be told.
    int UnreadInput() const;
    uint16_t Reap();
    void CloseAll();
    // Sends sig to what the child left running outside its process group
    // (its session too while the child is unreaped), again and again for
    // SIGKILL until nothing is left.
    void EndStragglers(int sig, bool sessionToo);

    pid_t pid_ = -1;
    pid_t session_ = -1;
    std::set<pid_t> childrenBefore_;
    int master_ = -1;
    int error_ = -1;
    int exited_ = -1;  // readable once the child has ended (a pidfd); -1 without
    std::string slaveName_;
};
