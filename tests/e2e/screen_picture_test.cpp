// Pictures of the screen from the real kestral-install: a script's dump
// steps and --dump by the file's extension.
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <sstream>

#include "script_run.h"

namespace kestral::e2e {
namespace {

std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ScreenPictures, ByExtensionFromTheScriptAndAtTheEnd) {
    TempDir work;
    TempDir c;
    auto png = work.path() / "prompt.png";
    auto html = work.path() / "prompt.html";
    auto text = work.path() / "prompt.txt";
    auto final = work.path() / "final.html";
    auto run = RunScript(work, {"--drive", "C=" + c.path().string(), "--dump", final.string()},
                         "expect Press <Enter> to begin installation\n"
                         "dump " +
                             png.string() + "\ndump " + html.string() + "\ndump " + text.string() +
                             "\n"
                             "key Esc\n"
                             "expect Installation Aborted by Operator\n"
                             "key Esc\n");
    ASSERT_EQ(run.Status, 1) << run.Stderr;  // cancelled at the first prompt

    // The title bar: white on blue, the rule drawn across its first cell.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 400u);
    int white = 0, blue = 0, other = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * 640 + x) * 3];
            if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF)
                ++white;
            else if (p[0] == 0 && p[1] == 0 && p[2] == 0xAA)
                ++blue;
            else
                ++other;
        }
    EXPECT_GE(white, 8);  // at least one scan line of the rule
    EXPECT_GT(blue, white);
    EXPECT_EQ(other, 0);

    std::string page = ReadText(html);
    EXPECT_NE(page.find("<span class=\"ff b1\">─"), std::string::npos);
    EXPECT_NE(page.find(" Quillory Installation Program "), std::string::npos);
    EXPECT_NE(page.find("Press &lt;Enter&gt; to begin installation"), std::string::npos);

    // Only the text picture has an attributes companion.
    EXPECT_TRUE(std::filesystem::exists(text.string() + ".attrs"));
    EXPECT_FALSE(std::filesystem::exists(png.string() + ".attrs"));
    EXPECT_FALSE(std::filesystem::exists(html.string() + ".attrs"));
    EXPECT_NE(ReadText(text).find("Press <Enter> to begin installation"), std::string::npos);

    // The final picture holds the screen from before the clear on the way
    // out.
    std::string last = ReadText(final);
    EXPECT_NE(last.find("Quillory (C) Kestral Software 1993"), std::string::npos);
    EXPECT_TRUE(run.Logged("screen-cleared"));
}

TEST(ScreenPictures, APictureThatCannotBeWrittenFailsTheScript) {
    TempDir work;
    TempDir c;
    for (const char* name : {"x.png", "x.html", "x.txt"}) {
        SCOPED_TRACE(name);
        auto run = RunScript(work, {"--drive", "C=" + c.path().string()},
                             "expect Press <Enter> to begin installation\n"
                             "dump " +
                                 (work.path() / "missing" / name).string() + "\n");
        EXPECT_EQ(run.Status, 65);
        EXPECT_NE(run.Stderr.find("line 2: cannot write"), std::string::npos) << run.Stderr;
    }
}

}  // namespace
}  // namespace kestral::e2e
