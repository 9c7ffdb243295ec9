// Which program files the virtual PC takes for our self-extracting archives:
// an MZ header, data behind the image it loads, and a ZIP end record that
// ends the file.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/vpc/dos_archive.h"
#include "temp_dir.h"

namespace {

// An MZ header whose image is `image` bytes long, padded to that length.
std::string Image(uint32_t image) {
    std::string bytes(image, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    uint16_t pages = static_cast<uint16_t>((image + 511) / 512);
    uint16_t last = static_cast<uint16_t>(image % 512);
    bytes[2] = static_cast<char>(last & 0xFF);
    bytes[3] = static_cast<char>(last >> 8);
    bytes[4] = static_cast<char>(pages & 0xFF);
    bytes[5] = static_cast<char>(pages >> 8);
    return bytes;
}

// An end record of an empty ZIP with a comment of `comment` bytes, as the
// record's length field says; `extra` bytes stand behind it.
std::string EndRecord(uint16_t comment, size_t extra = 0) {
    std::string r("PK\x05\x06", 4);
    r += std::string(16, '\0');
    r += static_cast<char>(comment & 0xFF);
    r += static_cast<char>(comment >> 8);
    return r + std::string(comment + extra, 'c');
}

TEST(DosArchive, TellsOurArchivesFromOtherPrograms) {
    const struct {
        const char* Name;
        std::string Bytes;
        bool Archive;
    } cases[] = {
        {"stub and ZIP", Image(600) + "PK\x03\x04 data" + EndRecord(0), true},
        {"stub and ZIP with a comment", Image(600) + EndRecord(300), true},
        {"an image whose length fills its last page", Image(1024) + EndRecord(0), true},
        {"a DOS program without a ZIP", Image(600), false},
        {"a ZIP inside the image only", Image(600).replace(500, 22, EndRecord(0)), false},
        {"bytes behind the end record", Image(600) + EndRecord(0, 5), false},
        {"a ZIP without a DOS program", "PK\x03\x04" + EndRecord(0), false},
        {"a shell archive", "#!/bin/sh\nexit 0\n" + EndRecord(0), false},
        {"an empty file", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        kestral::e2e::TempDir dir;
        auto path = dir.Write("ARC.EXE", c.Bytes);
        EXPECT_EQ(IsSelfExtractingArchive(path.string()), c.Archive);
    }
    EXPECT_FALSE(IsSelfExtractingArchive("/nonexistent/ARC.EXE"));
}

}  // namespace
