/*
 * Turns the debug port's bytes into events and judges from their timing whether the program in the
 * PC waits for input. Feed yields the events; Observe folds them, one at a time with the time they
 * came, into the state that Ready, ReadyForMs and ReadyForDiskette read. InputGiven has to follow
 * input sent to the PC: it starts the quiet afresh and, for keys, raises a fence that holds
 * readiness down until the last key is taken or KeyFenceMs has passed. Times are unsigned
 * milliseconds of one clock that must not run backwards.
 */
#include "tools/qemu/reporter.h"

void ReporterDecoder::Feed(const uint8_t* bytes, size_t count, std::vector<ReporterEvent>* out) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (pending_) {
            operands_[have_++] = b;
            // 'S' and 'R' carry one operand, the depth; 'x' carries three, the depth and then the
            // word, low byte first. The bytes 'x', 1, 5, 0 give Depth 1 and Word 5. Operands are
            // taken before the switch, so a depth or word byte that equals a report letter is not
            // read as a report.
            size_t wanted = pending_ == 'x' ? 3 : 1;
            if (have_ < wanted) continue;
            ReporterEvent e{pending_ == 'S'   ? ReporterEvent::Started
                            : pending_ == 'R' ? ReporterEvent::Returned
                                              : ReporterEvent::ReturnWord};
            e.Depth = operands_[0];
            if (pending_ == 'x') e.Word = static_cast<uint16_t>(operands_[1] | (operands_[2] << 8));
            out->push_back(e);
            pending_ = 0;
            have_ = 0;
            continue;
        }
        switch (b) {
            case 'B':
                out->push_back({ReporterEvent::Booted});
                break;
            case 'e':
                out->push_back({ReporterEvent::Empty});
                break;
            case 'c':
                out->push_back({ReporterEvent::ScreenChanged});
                break;
            case 'k':
                out->push_back({ReporterEvent::KeyTaken});
                break;
            case 'p':
                out->push_back({ReporterEvent::Paused});
                break;
            case 'd':
                out->push_back({ReporterEvent::DriveLooked});
                break;
            case 'w':
                out->push_back({ReporterEvent::Waiting});
                break;
            case 'S':
            case 'R':
            case 'x':
                pending_ = b;
                break;
            default:
                break;  // a byte of some other program on the port
        }
    }
}

void InputReadiness::Observe(const ReporterEvent& event, uint64_t now) {
    // The fence expires before the event is judged, so an Empty that comes KeyFenceMs after the
    // keys already counts.
    if (fence_ && now - fenceSince_ >= KeyFenceMs) fence_ = false;
    switch (event.Kind) {
        case ReporterEvent::Empty:
            if (fence_) return;
            if (!settling_) {
                settling_ = true;
                settledSince_ = now;
            }
            ++emptiesSinceQuiet_;
            lastEmpty_ = now;
            return;
        case ReporterEvent::Waiting:
            if (fence_) return;
            said_ = true;
            saidAt_ = now;
            return;
        case ReporterEvent::Started:
        case ReporterEvent::Returned:
            // The shell at depth 1 starting a program gives 2, which is still TypedLevel. That
            // program starting another gives 3, and ChildRunning holds until a Returned with depth
            // 2.
            running_ = event.Kind == ReporterEvent::Started ? event.Depth + 1 : event.Depth;
            said_ = false;
            settling_ = false;
            Quiet(now);
            return;
        case ReporterEvent::KeyTaken:
            // A key taken before the last one has arrived leaves the fence up: with lastKeyAt_ at
            // 1040, a KeyTaken at 1010 does not drop it.
            if (fence_ && now >= lastKeyAt_) fence_ = false;
            [[fallthrough]];
        case ReporterEvent::ScreenChanged:
        case ReporterEvent::Booted:
        case ReporterEvent::ReturnWord:
            said_ = false;
            settling_ = false;
            Quiet(now);
            return;
        case ReporterEvent::Paused:
            // A pause is not waiting, unless the program keeps pausing and
            // looking: the quiet goes on.
            said_ = false;
            settling_ = false;
            pausedSinceQuiet_ = true;
            return;
        case ReporterEvent::DriveLooked:
            if (fence_) return;
            lookedSinceQuiet_ = true;
            lastLook_ = now;
            return;
    }
}

// Paused and DriveLooked do not come here, so the pauses and looks of a diskette prompt add up
// within one quiet.
void InputReadiness::Quiet(uint64_t now) {
    quietSince_ = now;
    emptiesSinceQuiet_ = 0;
    pausedSinceQuiet_ = false;
    lookedSinceQuiet_ = false;
}

// A program that pauses and looks at a diskette drive with the screen
// standing still waits for a diskette, as the host's machine tells it: the
// diskette prompts. A copy from the diskette reads it without pausing, and
// the pause after the transfer looks at no drive.
bool InputReadiness::WaitsForDiskette() const {
    return pausedSinceQuiet_ && lookedSinceQuiet_ && lastLook_ >= quietSince_ + SettleMs;
}

void InputReadiness::InputGiven(bool keys, uint64_t now, uint64_t lastKeyAtMs) {
    fence_ = keys;
    fenceSince_ = now;
    said_ = false;
    lastKeyAt_ = lastKeyAtMs;
    settling_ = false;
    Quiet(now);
}

bool InputReadiness::KeysPending(uint64_t now) const {
    // The age is tested here too, because the fence can run out with no event coming to make
    // Observe clear it.
    return fence_ && now - fenceSince_ < KeyFenceMs;
}

bool InputReadiness::ChildRunning() const {
    return running_ > TypedLevel;
}

uint64_t InputReadiness::ReadyForMs(uint64_t now) const {
    if (KeysPending(now) || ChildRunning()) return 0;
    // The added 1 keeps a wait reported in this very millisecond from giving 0, which means not
    // ready.
    uint64_t best = said_ ? now - saidAt_ + 1 : 0;
    // Readiness is known at the program's tests: it still holds at the
    // last one seen.
    if (settling_ && lastEmpty_ >= settledSince_ + SettleMs)
        best = lastEmpty_ - (settledSince_ + SettleMs) + (now - lastEmpty_);
    if (emptiesSinceQuiet_ >= 2 && lastEmpty_ >= quietSince_ + QuietMs) {
        // The sum is the time since the quiet reached QuietMs. With quietSince_ 1000, lastEmpty_
        // 6100 and now 6300 it is 100 + 200 = 300.
        uint64_t quiet = lastEmpty_ - (quietSince_ + QuietMs) + (now - lastEmpty_);
        if (quiet > best) best = quiet;
    }
    if (WaitsForDiskette()) {
        uint64_t looked = lastLook_ - (quietSince_ + SettleMs) + (now - lastLook_);
        if (looked > best) best = looked;
    }
    // Exactly at a threshold the spans above are 0 although Ready holds.
    if (best == 0 && Ready(now)) best = 1;
    return best;
}

bool InputReadiness::ReadyForDiskette(uint64_t now) const {
    if (Ready(now)) return true;
    if (KeysPending(now) || ChildRunning()) return false;
    // No look at a drive is needed here, unlike in WaitsForDiskette.
    return pausedSinceQuiet_ && now >= quietSince_ + SettleMs;
}

bool InputReadiness::Ready(uint64_t now) const {
    if (KeysPending(now) || ChildRunning()) return false;
    if (said_) return true;
    if (settling_ && lastEmpty_ >= settledSince_ + SettleMs) return true;
    if (WaitsForDiskette()) return true;
    return emptiesSinceQuiet_ >= 2 && lastEmpty_ >= quietSince_ + QuietMs;
}
