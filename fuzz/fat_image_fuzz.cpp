// The FAT reader on any bytes: an image from anywhere is read or refused
// with a reason, and what it reads is no more than the image holds, under
// names DOS gives. Seeded with a small diskette of a file, a folder and a
// file in it.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/host/common/fat_volume.h"

namespace {

uint64_t Check(const std::vector<FatEntry>& entries) {
    uint64_t bytes = 0;
    for (const FatEntry& e : entries) {
        FUZZ_CHECK(IsDosName(e.Name), "name \"%s\"", e.Name.c_str());
        FUZZ_CHECK(!e.Directory || e.Data.empty());
        FUZZ_CHECK(e.Directory || e.Children.empty());
        bytes += e.Data.size() + Check(e.Children);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FatVolume volume;
    std::string why;
    if (ReadFatBytes(data, size, &volume, &why)) {
        FUZZ_CHECK(Check(volume.Root) <= size);
        FUZZ_CHECK(volume.Label.size() <= 11);
    } else {
        FUZZ_CHECK(!why.empty() && why.find('\n') == std::string::npos, "why \"%s\"", why.c_str());
    }
    return 0;
}
