// The text pictures of the store: reading plain PBM text, the Palm bitmap
// made of it, the BMP file the viewer's conversion makes of that, and the
// pictures that the build installs in the store directory.

#include "assets/store_picture.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "assets/one_bit_bmp.h"
#include "base/byte_buffer.h"
#include "decode/palm_bitmap.h"
#include "support/file_text.h"

namespace orvella {
namespace {

StorePicture Parsed(const std::string& text) {
    StorePicture picture;
    std::string error;
    EXPECT_TRUE(ParsePbm(text, picture, error)) << error;
    return picture;
}

TEST(ParsePbm, ReadsRowsTopFirstWithOneAsBlack) {
    const StorePicture picture = Parsed("P1\n3 2\n100\n011\n");
    EXPECT_EQ(picture.width, 3);
    EXPECT_EQ(picture.height, 2);
    EXPECT_EQ(picture.pixels, (std::vector<uint8_t>{1, 0, 0, 0, 1, 1}));
}

TEST(ParsePbm, AcceptsTheLayoutsOfPlainPbm) {
    struct Case {
        const char* what;
        const char* text;
    };
    const Case cases[] = {
        {"header on one line", "P1 3 2\n100\n011\n"},
        {"header over lines", "P1\n3\n2\n100\n011\n"},
        {"comments everywhere", "P1 # magic\n# size:\n3 2 # w h\n100 # top\n# between\n011\n"},
        {"comment right after the magic", "P1# magic\n3 2\n100\n011\n"},
        {"spaces between pixels", "P1\n3 2\n1 0 0\n 0 1 1 \n"},
        {"blank lines", "P1\n3 2\n\n100\n\n011\n\n"},
        {"CR LF line ends", "P1\r\n3 2\r\n100\r\n011\r\n"},
        {"no final line feed", "P1\n3 2\n100\n011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StorePicture picture = Parsed(c.text);
        EXPECT_EQ(picture.width, 3);
        EXPECT_EQ(picture.height, 2);
        EXPECT_EQ(picture.pixels, (std::vector<uint8_t>{1, 0, 0, 0, 1, 1}));
    }
}

TEST(ParsePbm, RejectsMalformedTextNamingTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "the text is empty"},
        {"P4\n1 1\n1\n", "line 1: the text does not start with the magic P1"},
        {" P1\n1 1\n1\n", "line 1: the text does not start with the magic P1"},
        {"P12 1\n1\n", "line 1: the text does not start with the magic P1"},
        {"# comment\nP1\n1 1\n1\n", "line 1: the text does not start with the magic P1"},
        {"P1\n", "the text ends before the width"},
        {"P1\n3\n", "the text ends before the height"},
        {"P1\n0 2\n", "line 2: the width must be a number from 1 to 1024, not \"0\""},
        {"P1\n3 1025\n", "line 2: the height must be a number from 1 to 1024, not \"1025\""},
        {"P1\n-3 2\n", "line 2: the width must be a number from 1 to 1024, not \"-3\""},
        {"P1\n3x2\n", "line 2: the width must be a number from 1 to 1024, not \"3x2\""},
        {"P1\n3 2 100\n011\n", "line 2: the rows must start on a line of their own"},
        {"P1\n3 2\n100\n01\n", "line 4: row 2 has 2 pixels, not 3"},
        {"P1\n3 2\n1000\n011\n", "line 3: row 1 has 4 pixels, not 3"},
        {"P1\n3 2\n100\n012\n", "line 4: '2' is not a pixel (0 white, 1 black)"},
        {"P1\n3 2\n100\n0\t1.\n", "line 4: '.' is not a pixel (0 white, 1 black)"},
        {"P1\n3 2\n100\n01\x01\n", "line 4: byte 0x01 is not a pixel (0 white, 1 black)"},
        {"P1\n3 2\n100\n011\n111\n", "line 5: more rows than the height, 2"},
        {"P1\n3 2\n100\n", "the text ends after 1 rows, not 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StorePicture picture;
        picture.width = 7;
        std::string error;
        EXPECT_FALSE(ParsePbm(c.text, picture, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(picture.width, 7) << "the picture is left untouched";
    }
}

TEST(MakeOneBitPalmBitmap, WritesTheHeaderAndEvenRowsMostSignificantBitFirst) {
    // 17 pixels need 3 bytes, padded to 4.
    const StorePicture picture = Parsed(
        "P1\n17 2\n"
        "10000000000000001\n"
        "01100000100000000\n");
    const std::vector<uint8_t> expected = {
        0x00, 17,                                                 // width
        0x00, 2,                                                  // height
        0x00, 4,                                                  // row bytes
        0x00, 0x00,                                               // flags
        1,                                                        // pixel size
        0,    0,    0,    0,    0, 0, 0, 0x80, 0x00, 0x80, 0x00,  // row 0: pixels 0 and 16
        0x60, 0x80, 0x00, 0x00,                                   // row 1: pixels 1, 2 and 8
    };
    EXPECT_EQ(MakeOneBitPalmBitmap(picture), expected);
}

TEST(MakeStoreBmp, KeepsEveryPixel) {
    const StorePicture picture = Parsed(
        "P1\n19 3\n"
        "1000000000000000001\n"
        "0101010101010101010\n"
        "1111111100000000111\n");
    ByteBuffer bmp;
    ASSERT_TRUE(MakeStoreBmp(picture, bmp));
    const testing::OneBitBmp file(bmp.Bytes());
    ASSERT_TRUE(file.Valid());
    EXPECT_EQ(file.width, 19);
    EXPECT_EQ(file.height, 3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            EXPECT_EQ(file.Black(x, y), picture.Black(x, y)) << x << "," << y;
        }
    }
}

std::span<const uint8_t> AsBytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct StorePictureCase {
    const char* name;
    int width;       // 0: whatever the source says
    int height;      //
    uint32_t bytes;  // 0: whatever that makes
};

TEST(StorePictures, AreOneBitBmpFilesOfTheirSourcesAtTheSizesTheIndexCopies) {
    const StorePictureCase cases[] = {
        // The index copies exactly 150 and 98 bytes of the fall-back icons.
        {"bigIcon", kBigIconWidth, kBigIconHeight, kBigIconBytes},
        {"smallIcon", kSmallIconWidth, kSmallIconHeight, kSmallIconBytes},
        {"calendar", 0, 0, 0},
        {"time", 0, 0, 0},
    };
    for (const StorePictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        StorePicture source;
        std::string error;
        ASSERT_TRUE(ParsePbm(
            testing::ReadText(std::string(ORVELLA_ASSETS_DIR "/pictures/") + c.name + ".pbm"),
            source, error))
            << error;
        const std::string bmp =
            testing::ReadText(std::string(ORVELLA_STORE_DIR "/") + c.name + ".bmp");
        const testing::OneBitBmp file(AsBytes(bmp));
        ASSERT_TRUE(file.Valid());
        EXPECT_EQ(file.fileSize, bmp.size());
        if (c.bytes != 0) {
            EXPECT_EQ(bmp.size(), c.bytes);
            EXPECT_EQ(file.width, c.width);
            EXPECT_EQ(file.height, c.height);
        }
        ASSERT_EQ(file.width, source.width);
        ASSERT_EQ(file.height, source.height);
        for (int y = 0; y < source.height; ++y) {
            for (int x = 0; x < source.width; ++x) {
                EXPECT_EQ(file.Black(x, y), source.Black(x, y)) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace orvella
