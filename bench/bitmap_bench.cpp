// Palm bitmap conversion in BMP bytes per second, next to memcpy of the same
// number of bytes, on images such as applications hold: a screen-sized grey
// picture (plain and compressed), a line drawing and an icon.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "decode/palm_bitmap.h"
#include "encode/palm_bitmap_encoder.h"

namespace {

using orvella::ByteBuffer;
using orvella::GreyImage;
using orvella::PalmDepth;

// With `smooth`, the value 127.5 + 127.5 · sin(0.11x) · cos(0.07y) stays within 0 to 255 and gives
// grey shading. Otherwise pixels form a black-and-white checkerboard of 8 × 8 cells with a black
// diagonal: (0,0) gives (0+0)%2 = 0 and is black, (8,0) gives (1+0)%2 = 1 off the diagonal and is
// white.
GreyImage Draw(int width, int height, bool smooth) {
    GreyImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double v = smooth ? 127.5 + 127.5 * std::sin(x * 0.11) * std::cos(y * 0.07)
                                    : ((x / 8 + y / 8) % 2 == 0 || x == y ? 0 : 255);
            image.pixels[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(v);
        }
    }
    return image;
}

// The Palm-encoded bytes, together with the length of the BMP they convert to, so throughput
// counts output bytes.
struct Bitmap {
    std::vector<uint8_t> palm;
    uint32_t bmpBytes = 0;
};

const std::vector<Bitmap>& Bitmaps() {
    // Built once, on first use, so the encoding never enters the timed loops and both benchmarks
    // see the same four images.
    static const std::vector<Bitmap> bitmaps = [] {
        std::vector<Bitmap> all;
        const std::pair<GreyImage, PalmDepth> sources[] = {
            {Draw(160, 160, true), PalmDepth::Two},
            {Draw(160, 160, true), PalmDepth::Four},
            {Draw(160, 120, false), PalmDepth::One},
            {Draw(32, 22, false), PalmDepth::One},
        };
        for (const auto& [image, depth] : sources) {
            Bitmap bitmap;
            bitmap.palm = orvella::EncodePalmBitmap(image, depth);
            ByteBuffer bmp;
            orvella::ConvertPalmBitmap(bitmap.palm, bmp);
            // Converted once here only to learn the BMP size that the memcpy yardstick copies.
            bitmap.bmpBytes = bmp.Length();
            all.push_back(std::move(bitmap));
        }
        return all;
    }();
    return bitmaps;
}

int64_t OutputBytes() {
    int64_t total = 0;
    for (const Bitmap& bitmap : Bitmaps()) {
        total += bitmap.bmpBytes;
    }
    return total;
}

void BM_ConvertBitmaps(benchmark::State& state) {
    // One output buffer per bitmap, reused across iterations.
    std::vector<ByteBuffer> outs(Bitmaps().size());
    for (auto _ : state) {
        for (size_t i = 0; i < Bitmaps().size(); ++i) {
            orvella::ConvertPalmBitmap(Bitmaps()[i].palm, outs[i]);
            benchmark::DoNotOptimize(outs[i].Block());
        }
    }
    // Each iteration counts the summed BMP lengths, the same figure the memcpy benchmark reports,
    // so the two rates compare.
    state.SetBytesProcessed(state.iterations() * OutputBytes());
}
BENCHMARK(BM_ConvertBitmaps);

void BM_MemcpyBitmaps(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> sources;
    std::vector<std::vector<uint8_t>> outs;
    for (const Bitmap& bitmap : Bitmaps()) {
        // Buffers match each BMP length; the 0x5A filler matters only as bytes to copy.
        sources.emplace_back(bitmap.bmpBytes, 0x5A);
        outs.emplace_back(bitmap.bmpBytes);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < sources.size(); ++i) {
            std::memcpy(outs[i].data(), sources[i].data(), sources[i].size());
            benchmark::DoNotOptimize(outs[i].data());
        }
    }
    state.SetBytesProcessed(state.iterations() * OutputBytes());
}
BENCHMARK(BM_MemcpyBitmaps);

}  // namespace
