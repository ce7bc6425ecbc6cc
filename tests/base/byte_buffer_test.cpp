#include "base/byte_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orvella {
namespace {

bool AllZero(const uint8_t* from, const uint8_t* to) {
    return std::all_of(from, to, [](uint8_t b) { return b == 0; });
}

TEST(ByteBuffer, FirstSmallAppendTakesAKilobyteAndLeavesAZeroAfterTheText) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.Append("0123456789"));
    EXPECT_EQ(buffer.Capacity(), 1024u);
    EXPECT_EQ(buffer.Length(), 10u);
    EXPECT_EQ(buffer.Text(), "0123456789");
    EXPECT_TRUE(AllZero(buffer.Block() + 10, buffer.Block() + 1024));
}

TEST(ByteBuffer, FirstLargeAppendTakesExactlyItsSize) {
    ByteBuffer buffer;
    const std::string text(1500, 'x');
    ASSERT_TRUE(buffer.Append(text));
    EXPECT_EQ(buffer.Capacity(), 1500u);
    EXPECT_EQ(buffer.Length(), 1500u);
    EXPECT_EQ(buffer.WritePosition(), buffer.Block() + 1500);
}

TEST(ByteBuffer, AppendEndingAtTheCapacityDoesNotGrowButTheNextByteDoubles) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.Append(std::string(1024, 'a')));
    EXPECT_EQ(buffer.Capacity(), 1024u);
    ASSERT_TRUE(buffer.AppendByte('b'));
    EXPECT_EQ(buffer.Capacity(), 2048u);
    EXPECT_EQ(buffer.Length(), 1025u);
    EXPECT_EQ(buffer.Text().substr(1020), "aaaab");
    EXPECT_TRUE(AllZero(buffer.Block() + 1025, buffer.Block() + 2048));
}

TEST(ByteBuffer, GrowthKeepsContentAndDoublesUntilTheAppendFits) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.Append("head"));
    ASSERT_TRUE(buffer.Append(std::string(5000, 'z')));
    EXPECT_EQ(buffer.Capacity(), 8192u);
    EXPECT_EQ(buffer.Length(), 5004u);
    EXPECT_EQ(buffer.Text().substr(0, 6), "headzz");
}

TEST(ByteBuffer, ResetThenMarkFullGivesZeroBytesOfThatLength) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.Append("old content"));
    ASSERT_TRUE(buffer.Reset(150));
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_EQ(buffer.WritePosition(), buffer.Block());
    buffer.MarkFull();
    EXPECT_EQ(buffer.Length(), 150u);
    EXPECT_TRUE(AllZero(buffer.Block(), buffer.Block() + 150));
}

TEST(ByteBuffer, ResetToTheSameSizeGivesAZeroFilledBlockAgain) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.Reset(64));
    ASSERT_TRUE(buffer.Append("dirty"));
    buffer.MarkFull();
    ASSERT_TRUE(buffer.Reset(64));
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_EQ(buffer.WritePosition(), buffer.Block());
    EXPECT_TRUE(AllZero(buffer.Block(), buffer.Block() + 64));
    ASSERT_TRUE(buffer.Reset(32));
    EXPECT_EQ(buffer.Capacity(), 32u);
}

TEST(ByteBuffer, ReleaseOfAnUnusedBufferLeavesEverythingZero) {
    ByteBuffer buffer;
    buffer.Release();
    EXPECT_EQ(buffer.Block(), nullptr);
    EXPECT_EQ(buffer.WritePosition(), nullptr);
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_EQ(buffer.Capacity(), 0u);
}

TEST(ByteBuffer, RefusesBlocksBeyondTheCapAndKeepsTheContent) {
    ByteBuffer buffer;
    EXPECT_FALSE(buffer.Reset(ByteBuffer::kMaxCapacity + 1));
    EXPECT_EQ(buffer.Capacity(), 0u);

    ASSERT_TRUE(buffer.Append("kept"));
    // The size alone is refused; none of the bytes are read.
    EXPECT_FALSE(buffer.Append(buffer.Block(), size_t{ByteBuffer::kMaxCapacity} + 1));
    EXPECT_EQ(buffer.Text(), "kept");
}

TEST(ByteBuffer, AppendFormattedCutsAtTheScratchArea) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.AppendFormatted("<%s %d>", "row", 7));
    EXPECT_EQ(buffer.Text(), "<row 7>");
    buffer.Release();
    ASSERT_TRUE(buffer.AppendFormatted("%s", std::string(2000, 'q').c_str()));
    EXPECT_EQ(buffer.Length(), 1023u);
}

TEST(ByteBuffer, TruncateToTakesBackAndZeroesTheTail) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.Append("keep+drop"));
    buffer.TruncateTo(4);
    EXPECT_EQ(buffer.Text(), "keep");
    EXPECT_TRUE(AllZero(buffer.Block() + 4, buffer.Block() + 9));
    ASSERT_TRUE(buffer.Append("!"));
    EXPECT_EQ(buffer.Text(), "keep!");
}

TEST(ByteBuffer, MoveTakesTheBlock) {
    ByteBuffer source;
    ASSERT_TRUE(source.Append("moved"));
    ByteBuffer target = std::move(source);
    EXPECT_EQ(target.Text(), "moved");
    EXPECT_EQ(source.Capacity(), 0u);
}

}  // namespace
}  // namespace orvella
