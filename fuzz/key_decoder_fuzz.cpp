// The terminal's key and mouse decoder. Properties: the bytes fed in one
// read decode as they do fed one at a time, and once the Esc timeout has
// passed nothing is left pending.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/host/frontend/terminal/key_decoder.h"

namespace {

std::vector<TerminalInput> Drain(TerminalKeyDecoder& decoder) {
    std::vector<TerminalInput> events;
    TerminalInput event;
    while (decoder.Next(&event)) events.push_back(event);
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte: how many cursor reports are awaited.
    int reports = data[0] & 3;
    ++data;
    --size;
    const uint32_t start = 1000;

    TerminalKeyDecoder whole, bytewise;
    for (int i = 0; i < reports; ++i) {
        whole.ExpectCursorReport();
        bytewise.ExpectCursorReport();
    }
    whole.Feed(data, size, start);
    for (size_t i = 0; i < size; ++i) bytewise.Feed(data + i, 1, start);
    std::vector<TerminalInput> a = Drain(whole), b = Drain(bytewise);
    FUZZ_CHECK(a == b, "one read gave %zu events, byte by byte %zu", a.size(), b.size());
    FUZZ_CHECK(whole.PendingTimeoutMs(start) == bytewise.PendingTimeoutMs(start));

    uint32_t later = start + TerminalKeyDecoder::EscapeTimeoutMs;
    whole.Tick(later);
    bytewise.Tick(later);
    a = Drain(whole);
    b = Drain(bytewise);
    FUZZ_CHECK(a == b, "after the timeout: %zu events against %zu", a.size(), b.size());
    FUZZ_CHECK(whole.PendingTimeoutMs(later) == -1, "still pending after the Esc timeout");

    // Split reads with time between them, each gap under the timeout: the
    // events come out the same as the one read's.
    TerminalKeyDecoder split;
    for (int i = 0; i < reports; ++i) split.ExpectCursorReport();
    uint32_t now = start;
    std::vector<TerminalInput> c;
    for (size_t i = 0; i < size;) {
        size_t n = 1 + (data[i] % 7);
        if (n > size - i) n = size - i;
        split.Feed(data + i, n, now);
        i += n;
        now += 10;
        split.Tick(now);
        for (auto& e : Drain(split)) c.push_back(e);
    }
    split.Tick(now + TerminalKeyDecoder::EscapeTimeoutMs);
    for (auto& e : Drain(split)) c.push_back(e);
    FUZZ_CHECK(split.PendingTimeoutMs(now + TerminalKeyDecoder::EscapeTimeoutMs) == -1);
    std::vector<TerminalInput> oneRead;
    TerminalKeyDecoder again;
    for (int i = 0; i < reports; ++i) again.ExpectCursorReport();
    again.Feed(data, size, start);
    again.Tick(later);
    oneRead = Drain(again);
    FUZZ_CHECK(c == oneRead, "reads 10 ms apart gave %zu events, one read %zu", c.size(),
               oneRead.size());
    return 0;
}
