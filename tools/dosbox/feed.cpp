/*
 * Flattens a script's actions, in order, into the byte list the feeder walks inside DOS.
 * EncodeFeed builds a payload for each action and Record frames it. The first action that cannot
 * be encoded ends the work through Refuse, leaving the earlier records in the feed. Bytes and
 * Dumps are only appended to, so the caller passes an empty Feed.
 */
#include "tools/dosbox/feed.h"

#include <cmath>

#include "platform/host/common/cp437.h"
#include "platform/host/common/utf8.h"

namespace {

void PutWord(std::vector<uint8_t>& out, uint32_t w) {
    out.push_back(static_cast<uint8_t>(w & 0xFF));
    out.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
}

void Record(Feed* feed, char kind, int line, const std::vector<uint8_t>& payload) {
    feed->Bytes.push_back(static_cast<uint8_t>(kind));
    PutWord(feed->Bytes, static_cast<uint32_t>(line));
    PutWord(feed->Bytes, static_cast<uint32_t>(payload.size()));
    feed->Bytes.insert(feed->Bytes.end(), payload.begin(), payload.end());
}

// An expected text in the bytes of the text page; false when code page 437
// cannot show it.
bool PageBytes(const std::string& text, std::vector<uint8_t>* out) {
    size_t i = 0;
    while (i < text.size()) {
        Utf8Sequence s =
            ReadUtf8(reinterpret_cast<const uint8_t*>(text.data()) + i, text.size() - i);
        if (s.Result != Utf8Sequence::Valid) return false;
        i += s.Length;
        int c = s.CodePoint < 0x80 ? static_cast<int>(s.CodePoint) : Cp437FromUnicode(s.CodePoint);
        if (c < 0) return false;
        out->push_back(static_cast<uint8_t>(c));
    }
    return true;
}

// Returns false so that a caller can refuse in one statement; main puts the script's path and a
// colon in front.
bool Refuse(std::string* error, int line, const std::string& why) {
    *error = std::to_string(line) + ": " + why;
    return false;
}

}  // namespace

bool EncodeFeed(const std::vector<ScriptAction>& actions, const ScriptDrives& drives, Feed* feed,
                std::string* error) {
    for (const auto& a : actions) {
        std::vector<uint8_t> payload;
        switch (a.Kind) {
            case ScriptAction::Key:
            case ScriptAction::Type:
                for (uint16_t word : a.Keys) PutWord(payload, word);
                Record(feed, 'K', a.Line, payload);
                break;
            case ScriptAction::Click:
            case ScriptAction::Move:
                return Refuse(error, a.Line,
                              "DOSBox without a window has no mouse a script can drive");
            case ScriptAction::Break:
                Record(feed, 'B', a.Line, payload);
                break;
            case ScriptAction::Insert:
                payload.push_back(static_cast<uint8_t>('A' + a.Drive - 1));
                // FFh: the diskette the prompt on the screen asks for.
                payload.push_back(static_cast<uint8_t>(a.Diskette));
                payload.push_back(static_cast<uint8_t>(drives.Count[a.Drive]));
                payload.push_back(a.Always ? 1 : 0);
                Record(feed, 'I', a.Line, payload);
                break;
            case ScriptAction::Wait: {
                double ticks = std::ceil(a.Milliseconds / 1000.0 * TicksPerSecond);
                // The feeder counts elapsed ticks in 16 bits, which wrap at 65536. Stopping at
                // 65000 leaves about 29 seconds in which one of the program's key tests can see
                // that the wait is over.
                if (ticks > 65000)
                    return Refuse(error, a.Line, "DOSBox waits at most an hour at a time");
                PutWord(payload, static_cast<uint32_t>(ticks));
                Record(feed, 'W', a.Line, payload);
                break;
            }
            case ScriptAction::Expect:
                if (!PageBytes(a.Text, &payload))
                    return Refuse(error, a.Line,
                                  "expect: the text holds a character code page 437 cannot show");
                // Counted after conversion, so a letter of two UTF-8 bytes takes one place.
                if (payload.size() > 80)
                    return Refuse(error, a.Line, "expect: a row holds at most 80 characters");
                Record(feed, 'E', a.Line, payload);
                break;
            case ScriptAction::Dump:
                // The feeder names a dump with one character, 0 to 9 and then A to Z: dump 10 is
                // SCREENA.BIN.
                if (feed->Dumps.size() >= 36)
                    return Refuse(error, a.Line, "DOSBox keeps at most 36 dumps a run");
                payload.push_back(static_cast<uint8_t>(feed->Dumps.size()));
                feed->Dumps.push_back(a.Text);
                Record(feed, 'D', a.Line, payload);
                break;
        }
        // No end mark is added here: the feeder reads up to this many bytes and sets a zero after
        // them itself.
        if (feed->Bytes.size() > FeedCapacity)
            return Refuse(error, a.Line, "the script is too long for the feeder in DOSBox");
    }
    return true;
}
