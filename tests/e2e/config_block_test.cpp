// The configuration block as it stands in the built kestral-install file:
// found by its opening marker, every field at its offset, the shipped
// defaults, and the console's attribute bytes behind it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "block_file.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector, not an error.
Bytes ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class ConfigBlock : public ::testing::Test {
  protected:
    void SetUp() override {
        file = ReadFile(KESTRAL_INSTALL_PATH);
        auto markers = kestral::e2e::OpeningMarkerTexts(file);
        // A fatal failure here keeps the test body from running, so no test reads fields from a
        // doubtful base.
        ASSERT_EQ(markers.size(), 1u) << "the opening marker must occur exactly once";
        // The marker's text follows its length byte at 12h.
        ASSERT_EQ(kestral::e2e::OpeningMarkerTextOffset(), 0x13u);
        base = kestral::e2e::BlockStart(file);
        // The closing marker at 1D84h takes 9 bytes, so the 11 attribute bytes start at 1D8Dh,
        // which is 7565. This bound covers the fixed offsets the tests read, as At and Span check
        // nothing themselves.
        ASSERT_LE(base + 7565 + 11, file.size());
    }

    unsigned char At(size_t offset) const { return file[base + offset]; }
    Bytes Span(size_t offset, size_t n) const {
        return Bytes(file.begin() + static_cast<long>(base + offset),
                     file.begin() + static_cast<long>(base + offset + n));
    }
    // The text of a counted string of the given capacity.
    std::string Text(size_t offset) const {
        // The length byte stands at the offset itself and the characters from offset + 1; padding
        // blanks inside the length are part of the result.
        return std::string(reinterpret_cast<const char*>(&file[base + offset + 1]), At(offset));
    }
    // Nothing stands behind the text's length.
    bool CleanTail(size_t offset, size_t capacity) const {
        // With length 11 and capacity 12 only the byte at offset + 12 is looked at. A length above
        // the capacity skips the loop and passes, so the length needs its own check.
        for (size_t i = At(offset); i < capacity; ++i)
            if (At(offset + 1 + i) != 0) return false;
        return true;
    }
    // True for an empty string as well as for one of blanks only.
    bool Blank(const std::string& s) const { return s.find_first_not_of(' ') == std::string::npos; }

    Bytes file;
    size_t base = 0;
};

TEST_F(ConfigBlock, MarkersAndFixedFields) {
    EXPECT_EQ(Span(0x0000, 2), (Bytes{0, 0}));
    EXPECT_EQ(Span(0x0002, 5), (Bytes{0x00, 16, 6, 50, 3}));
    EXPECT_EQ(Span(0x0007, 5), (Bytes{0x70, 5, 10, 70, 10}));
    EXPECT_EQ(Span(0x000C, 5), (Bytes{0x00, 25, 15, 30, 3}));
    EXPECT_EQ(At(0x0011), 0);
    EXPECT_EQ(Text(0x0012), "KESTRAL1");
    EXPECT_EQ(Text(0x001B), "ZKSINST ");
    // Blanks fill the text to 30 characters; with the length byte that makes 31 bytes, so the next
    // field starts at 24h + 31 = 43h.
    EXPECT_EQ(Text(0x0024), "Quillory" + std::string(22, ' '));
    EXPECT_EQ(Text(0x0043), "C:\\ZK" + std::string(35, ' '));
    EXPECT_EQ(Text(0x12FA), "  530000");
    EXPECT_EQ(At(0x1303), 'N');
    EXPECT_EQ(At(0x144C), 'N');
    EXPECT_EQ(Text(0x177D), "   40");
    EXPECT_EQ(Text(0x1783), "   20");
    EXPECT_EQ(At(0x1B59), 'Y');
    EXPECT_EQ(At(0x1D42), 60);
    // The length of 60 alone would also hold for a line of blanks.
    EXPECT_FALSE(Blank(Text(0x1D42)));
    EXPECT_EQ(Span(0x1D7F, 5), (Bytes{0x1F, 0x70, 0x30, 0x4F, 0x70}));
    EXPECT_EQ(Text(0x1D84), "KESTRAL2");
    EXPECT_EQ(Span(7565, 11),
              (Bytes{0x70, 0x17, 0x30, 0x4F, 0x2F, 0x70, 0x0F, 0x1F, 0x1E, 0x70, 0x1E}));
}

TEST_F(ConfigBlock, Archives) {
    const char* names[] = {"ZKSARC1.EXE", "ZKSARC2.EXE", "ZKSARC3.EXE"};
    for (int k = 1; k <= 50; ++k) {
        SCOPED_TRACE(k);
        // Entries are 95 bytes: a 13-byte counted name and 82 more. The fiftieth starts at 4763
        // and ends just before 12FAh, the next field checked above.
        size_t entry = 0x006C + 95 * static_cast<size_t>(k - 1);
        if (k <= 3) {
            EXPECT_EQ(Text(entry), names[k - 1]);
            EXPECT_TRUE(CleanTail(entry, 12));
            EXPECT_EQ(Span(entry + 13, 82), Bytes(82, 0));
        } else if (k == 4) {
            // A name left behind a length of 0.
            EXPECT_EQ(At(entry), 0);
            // Read past the length byte directly, because Text would return an empty string here.
            std::string left(reinterpret_cast<const char*>(&file[base + entry + 1]), 11);
            EXPECT_EQ(left, "ZKSARC4.EXE");
            EXPECT_EQ(Span(entry + 13, 82), Bytes(82, 0));
        } else {
            EXPECT_EQ(Span(entry, 95), Bytes(95, 0));
        }
    }
}

TEST_F(ConfigBlock, LinesAndNotes) {
    struct List {
        const char* name;
        size_t offset;
        size_t capacity;
        // One character for each of the eight lines, in order.
        std::string used;  // per line: 'x' a text, '-' empty
    } lists[] = {
        {"AutoexecLines", 0x1304, 40, "x-------"}, {"AutoexecNotes", 0x144D, 60, "xxxxxxxx"},
        {"ConfigLines", 0x1635, 40, "--------"},   {"ConfigNotes", 0x1789, 60, "xx-xxx--"},
        {"WelcomeLines", 0x1971, 60, "xxxxx-x-"},  {"RestartNotes", 0x1B5A, 60, "xxxxx---"},
    };
    for (const auto& list : lists) {
        for (size_t i = 0; i < 8; ++i) {
            SCOPED_TRACE(std::string(list.name) + " line " + std::to_string(i + 1));
            // Each line takes its capacity plus the length byte: the seventh of WelcomeLines is at
            // 1971h + 61 * 6 = 1ADFh.
            size_t line = list.offset + (list.capacity + 1) * i;
            // Must come before Text and CleanTail: too great a length would make Text run into the
            // next line and CleanTail pass without looking.
            ASSERT_LE(At(line), list.capacity);
            EXPECT_EQ(Blank(Text(line)), list.used[i] == '-');
            if (list.used[i] == '-') {
                // Blank also accepts a line of spaces, so an empty line must have length 0
                // besides.
                EXPECT_EQ(At(line), 0);
            }
            EXPECT_TRUE(CleanTail(line, list.capacity));
        }
    }
    EXPECT_EQ(At(0x1304), 15);
    EXPECT_EQ(Text(0x1304).substr(0, 4), "SET ");
    EXPECT_EQ(Text(0x1971 + 61 * 6), std::string(14, ' ') + "Press <Enter> to begin installation");
    bool named = false;
    // The name may stand in any of the first five lines; its row is not fixed.
    for (size_t i = 0; i < 5; ++i)
        named = named || Text(0x1971 + 61 * i).find("QUILLORY") != std::string::npos;
    EXPECT_TRUE(named) << "the greeting names the product in capitals";
}

}  // namespace
