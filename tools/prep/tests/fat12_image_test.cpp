// The diskettes kestral-prep writes, read back by the host's FAT reader
// that the installer's host side uses: every standard format and one of
// our own size, with a full root and files of odd sizes.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/common/fat_volume.h"
#include "tools/prep/fat12_image.h"

namespace kestral::prep {
namespace {

TEST(Fat12Image, ReadsBackThroughTheHostReader) {
    for (const char* capacity :
         {"160K", "360K", "720K", "1.2M", "1.44M", "2.88M", "65536", "10000384", "33554432"}) {
        SCOPED_TRACE(capacity);
        std::string why;
        std::optional<DisketteFormat> format = FindFormat(capacity, &why);
        ASSERT_TRUE(format) << why;
        std::vector<DiskFile> files;
        uint32_t room = (format->Clusters() - 1) * format->ClusterBytes();
        for (uint32_t i = 0; i < format->FileEntries() && i < 40; ++i) {
            DiskFile f;
            f.Name = "FILE" + std::to_string(i) + ".DAT";
            f.Data.assign(i * 97 % (room / 40), static_cast<uint8_t>(i));
            f.Stamp = {static_cast<uint16_t>(0x5000 + i), static_cast<uint16_t>(i)};
            files.push_back(f);
        }
        std::vector<uint8_t> image = Fat12Image(*format, "PRODUCT", files);
        FatVolume back;
        ASSERT_TRUE(ReadFatBytes(image.data(), image.size(), &back, &why)) << why;
        EXPECT_EQ(back.Label, "PRODUCT");
        ASSERT_EQ(back.Root.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(back.Root[i].Name, files[i].Name);
            EXPECT_EQ(back.Root[i].Data, files[i].Data);
            EXPECT_EQ(back.Root[i].Date, files[i].Stamp.Date);
            EXPECT_EQ(back.Root[i].Time, files[i].Stamp.Time);
            EXPECT_EQ(back.Root[i].Attributes, FatArchive);
        }
    }
}

}  // namespace
}  // namespace kestral::prep
