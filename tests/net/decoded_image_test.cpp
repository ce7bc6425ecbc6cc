#include "net/decoded_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "net/recording_main_window.h"
#include "support/temp_dir.h"
#include "support/web_images.h"

namespace orvella {
namespace {

using testing::RecordingMainWindow;
using testing::TempDir;

// The test's thread owns the windows, so the view's messages are handled
// within ShowNetworkImage.
class DecodedImageTest : public ::testing::Test {
  protected:
    // A grey PNG written to a file of its own.
    std::string PngFile(int width, int height) {
        const std::string path =
            dir_.File(std::to_string(width) + "x" + std::to_string(height) + ".png");
        std::ofstream(path, std::ios::binary) << testing::LargeGreyPng(width, height, 0x80);
        return path;
    }

    TempDir dir_;
};

TEST_F(DecodedImageTest, PalmPagesShowImagesOneAndAHalfTimesTheirSizeOtherPagesAtTheirOwn) {
    RecordingMainWindow palmPage(true);
    RecordingMainWindow otherPage(false);
    struct Case {
        RecordingMainWindow& window;
        int width;
        int height;
        int32_t shownWidth;
        int32_t shownHeight;
    };
    const Case cases[] = {
        {palmPage, 100, 40, 150, 60},
        {palmPage, 33, 20, 49, 30},  // truncated, not rounded
        {otherPage, 100, 40, 100, 40},
        {otherPage, 33, 20, 33, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (&c.window == &palmPage ? " on a Palm page" : " on another page"));
        c.window.images.clear();
        c.window.ShowNetworkImage(Utf8ToWide(PngFile(c.width, c.height)), 7);
        ASSERT_EQ(c.window.images.size(), 1u);
        EXPECT_EQ(c.window.images[0].origWidth, c.shownWidth);
        EXPECT_EQ(c.window.images[0].origHeight, c.shownHeight);
        EXPECT_EQ(c.window.images[0].bitmapWidth, c.shownWidth);
        EXPECT_EQ(c.window.images[0].bitmapHeight, c.shownHeight);
    }
}

// A small file may declare a picture as large as the decoder takes; the
// enlargement of a Palm page must not make it larger than that.
TEST_F(DecodedImageTest, ASmallFileOfAHugePictureStaysWithinThePixelCapWhenEnlarged) {
    const std::string path = PngFile(4096, 4096);
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    ASSERT_LT(file.tellg(), 200000);
    RecordingMainWindow window(true);
    window.ShowNetworkImage(Utf8ToWide(path), 3);

    ASSERT_EQ(window.images.size(), 1u);
    const testing::ShownImage& shown = window.images[0];
    EXPECT_LE(int64_t{shown.bitmapWidth} * shown.bitmapHeight, kMaxShownImagePixels);
    // Shown as large as the cap allows, and the view told that size.
    EXPECT_EQ(shown.bitmapWidth, 4096);
    EXPECT_EQ(shown.bitmapHeight, 4096);
    EXPECT_EQ(shown.origWidth, shown.bitmapWidth);
    EXPECT_EQ(shown.origHeight, shown.bitmapHeight);
}

TEST_F(DecodedImageTest, TheViewHoldsNoMoreBytesOfImagesThanTheCap) {
    // 2048 x 2048 on a Palm page: a 3072 x 3072 bitmap of 36 MiB, so the cap
    // holds one and not two.
    const std::string large = PngFile(2048, 2048);
    static_assert(3072 * 3072 * 4 <= kMaxShownImageBytes &&
                  2 * 3072 * 3072 * 4 > kMaxShownImageBytes);
    const std::string small = PngFile(10, 10);
    RecordingMainWindow window(true);
    window.keepBitmaps = true;

    window.ShowNetworkImage(Utf8ToWide(large), 1);
    window.ShowNetworkImage(Utf8ToWide(large), 2);
    window.ShowNetworkImage(Utf8ToWide(small), 3);
    ASSERT_EQ(window.images.size(), 2u);
    EXPECT_EQ(window.images[0].cookie, 1u);
    EXPECT_EQ(window.images[1].cookie, 3u);
    EXPECT_EQ(window.failedImages, std::vector<uint32_t>{2});

    // Once the view has deleted what it held, a large image fits again.
    window.DeleteKeptBitmaps();
    window.ShowNetworkImage(Utf8ToWide(large), 4);
    ASSERT_EQ(window.images.size(), 3u);
    EXPECT_EQ(window.images[2].cookie, 4u);
    EXPECT_EQ(window.images[2].bitmapWidth, 3072);
    EXPECT_EQ(window.failedImages, std::vector<uint32_t>{2});
}

}  // namespace
}  // namespace orvella
