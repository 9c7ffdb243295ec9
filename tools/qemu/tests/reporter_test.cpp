// The host's reading of the PC's reporter: its bytes, and when a script may
// type (the rules the other homes keep: settled, not pausing, keys taken).
#include "tools/qemu/reporter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::vector<ReporterEvent> Decode(const std::string& bytes, size_t cut = 0) {
    ReporterDecoder decoder;
    std::vector<ReporterEvent> events;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (cut == 0) cut = bytes.size();
    decoder.Feed(p, cut, &events);
    decoder.Feed(p + cut, bytes.size() - cut, &events);
    return events;
}

TEST(ReporterDecoder, ReadsEveryReportAndKeepsOneCutBetweenReads) {
    // Boot, a screen change and empty tests, a start by the shell, and the
    // return word 255 of a break; another program's byte on the port.
    const char raw[] =
        "BceqS\x01kpx\x01\xff\x00"
        "ewR\x02"
        "d";
    std::string bytes(raw, sizeof raw - 1);
    for (size_t cut : {size_t{0}, size_t{5}, size_t{9}, size_t{10}}) {
        auto events = Decode(bytes, cut);
        ASSERT_EQ(events.size(), 11u) << cut;
        EXPECT_EQ(events[0].Kind, ReporterEvent::Booted);
        EXPECT_EQ(events[1].Kind, ReporterEvent::ScreenChanged);
        EXPECT_EQ(events[2].Kind, ReporterEvent::Empty);
        EXPECT_EQ(events[3].Kind, ReporterEvent::Started);
        EXPECT_EQ(events[3].Depth, 1);
        EXPECT_EQ(events[4].Kind, ReporterEvent::KeyTaken);
        EXPECT_EQ(events[5].Kind, ReporterEvent::Paused);
        EXPECT_EQ(events[6].Kind, ReporterEvent::ReturnWord);
        EXPECT_EQ(events[6].Depth, 1);
        EXPECT_EQ(events[6].Word, 0x00FF);
        EXPECT_EQ(events[7].Kind, ReporterEvent::Empty);
        EXPECT_EQ(events[8].Kind, ReporterEvent::Waiting);
        EXPECT_EQ(events[9].Kind, ReporterEvent::Returned);
        EXPECT_EQ(events[9].Depth, 2);
        EXPECT_EQ(events[10].Kind, ReporterEvent::DriveLooked);
    }
}

void Feed(InputReadiness& r, enum ReporterEvent::Kind kind, uint64_t at) {
    ReporterEvent e{kind};
    r.Observe(e, at);
}

TEST(InputReadiness, SettledTestsMakeReadyAndAnythingElseStartsAgain) {
    InputReadiness r;
    Feed(r, ReporterEvent::ScreenChanged, 0);
    Feed(r, ReporterEvent::Empty, 10);
    EXPECT_FALSE(r.Ready(60));
    Feed(r, ReporterEvent::Empty, 110);
    EXPECT_TRUE(r.Ready(110));
    // The program draws again: not ready until it has settled anew.
    Feed(r, ReporterEvent::ScreenChanged, 120);
    Feed(r, ReporterEvent::Empty, 130);
    EXPECT_FALSE(r.Ready(200));
    Feed(r, ReporterEvent::Empty, 240);
    EXPECT_TRUE(r.Ready(240));
}

// The 2-second pause after the transfer tests the keyboard between its
// steps: a key typed then would go to the flush of the next question.
TEST(InputReadiness, APauseThatLooksIsNotWaitingUntilItHasStoodStillFiveSeconds) {
    InputReadiness r;
    Feed(r, ReporterEvent::ScreenChanged, 0);
    uint64_t t = 0;
    for (; t < 2000; t += 100) {
        Feed(r, ReporterEvent::Paused, t);
        Feed(r, ReporterEvent::Empty, t + 1);
        EXPECT_FALSE(r.Ready(t + 2)) << t;
    }
    // A prompt that keeps pausing and looking with nothing else going on
    // (the diskette prompt) is waiting once five seconds have passed.
    for (; t < 5200; t += 100) {
        Feed(r, ReporterEvent::Paused, t);
        Feed(r, ReporterEvent::Empty, t + 1);
    }
    EXPECT_TRUE(r.Ready(t));
}

// The diskette prompt pauses, tests the keyboard and, after each pause,
// looks at the drive: waiting from the first look on. A copy reads the
// diskette without pausing; the pause after the transfer looks at no drive.
// A diskette may go in from the prompt's first pause on.
TEST(InputReadiness, APromptThatLooksAtTheDriveBetweenPausesWaitsForADiskette) {
    InputReadiness r;
    Feed(r, ReporterEvent::ScreenChanged, 0);
    EXPECT_FALSE(r.ReadyForDiskette(0));
    uint64_t t = 0;
    for (; t < 3000; t += 100) {
        Feed(r, ReporterEvent::Paused, t);
        Feed(r, ReporterEvent::Empty, t + 1);
        EXPECT_FALSE(r.Ready(t + 2)) << t;
        EXPECT_EQ(r.ReadyForDiskette(t + 2), t + 2 >= InputReadiness::SettleMs) << t;
    }
    Feed(r, ReporterEvent::DriveLooked, t);
    EXPECT_TRUE(r.Ready(t));
    // The look drew the next box: a new quiet, not yet waiting.
    Feed(r, ReporterEvent::ScreenChanged, t + 10);
    EXPECT_FALSE(r.Ready(t + 10));
    EXPECT_FALSE(r.ReadyForDiskette(t + 10));

    InputReadiness copy;
    for (uint64_t at = 0; at < 1000; at += 20) {
        Feed(copy, ReporterEvent::DriveLooked, at);
        Feed(copy, ReporterEvent::Empty, at + 1);
    }
    Feed(copy, ReporterEvent::ScreenChanged, 1000);
    EXPECT_FALSE(copy.ReadyForDiskette(1001));
    for (uint64_t at = 1000; at < 1500; at += 20) Feed(copy, ReporterEvent::DriveLooked, at);
    EXPECT_FALSE(copy.Ready(1500));
    EXPECT_FALSE(copy.ReadyForDiskette(1500));
}

// The reporter's own word: a read that found no key, or 40 tests in a row
// with nothing between, is waiting at once; anything the program does
// after it takes it back.
TEST(InputReadiness, TheReportersWordIsReadyAtOnce) {
    InputReadiness r;
    Feed(r, ReporterEvent::ScreenChanged, 0);
    Feed(r, ReporterEvent::Waiting, 5);
    EXPECT_TRUE(r.Ready(5));
    Feed(r, ReporterEvent::Paused, 10);
    EXPECT_FALSE(r.Ready(10));
    Feed(r, ReporterEvent::Waiting, 20);
    r.InputGiven(true, 30, 30);
    Feed(r, ReporterEvent::Waiting, 31);
    EXPECT_FALSE(r.Ready(31));  // before the key was taken
    Feed(r, ReporterEvent::KeyTaken, 40);
    Feed(r, ReporterEvent::Waiting, 41);
    EXPECT_TRUE(r.Ready(41));
}

// The installer's copy, archive and erase look at the keyboard too (a
// shell checks for a break): while one runs nothing waits for the script.
TEST(InputReadiness, NothingWaitsWhileAChildOfTheProgramRuns) {
    InputReadiness r;
    ReporterEvent start{ReporterEvent::Started};
    start.Depth = 1;  // the shell starts the installer
    r.Observe(start, 0);
    Feed(r, ReporterEvent::Waiting, 10);
    EXPECT_TRUE(r.Ready(10));
    start.Depth = 2;  // the installer starts a copy
    r.Observe(start, 20);
    Feed(r, ReporterEvent::Waiting, 30);
    Feed(r, ReporterEvent::Empty, 40);
    Feed(r, ReporterEvent::Empty, 200);
    EXPECT_FALSE(r.Ready(200));
    ReporterEvent back{ReporterEvent::Returned};
    back.Depth = 2;
    r.Observe(back, 210);
    Feed(r, ReporterEvent::Waiting, 220);
    EXPECT_TRUE(r.Ready(220));
}

TEST(InputReadiness, TypedKeysHoldTheScriptUntilTheLastIsTaken) {
    InputReadiness r;
    Feed(r, ReporterEvent::Empty, 0);
    Feed(r, ReporterEvent::Empty, 200);
    ASSERT_TRUE(r.Ready(200));
    // Three keys, the last arriving at 260: tests before it do not count,
    // nor does the first key's being taken.
    r.InputGiven(true, 200, 260);
    EXPECT_TRUE(r.KeysPending(210));
    Feed(r, ReporterEvent::KeyTaken, 205);
    Feed(r, ReporterEvent::Empty, 230);
    Feed(r, ReporterEvent::Empty, 350);
    EXPECT_FALSE(r.Ready(350));
    Feed(r, ReporterEvent::KeyTaken, 270);
    EXPECT_FALSE(r.KeysPending(270));
    Feed(r, ReporterEvent::Empty, 280);
    Feed(r, ReporterEvent::Empty, 390);
    EXPECT_TRUE(r.Ready(390));
    // Keys nobody takes hold it back only so long.
    r.InputGiven(true, 400, 400);
    Feed(r, ReporterEvent::Empty, 400 + InputReadiness::KeyFenceMs + 1);
    Feed(r, ReporterEvent::Empty, 400 + InputReadiness::KeyFenceMs + 200);
    EXPECT_TRUE(r.Ready(400 + InputReadiness::KeyFenceMs + 200));
}

}  // namespace
