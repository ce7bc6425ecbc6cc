#pragma once

// Image files of the formats the web serves, made at test time: PNG, JPEG
// and BMP with stb's writers, GIF by hand (stb writes none). Every image is
// one colour, so a decoder's output is easy to check.

#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace orvella::testing {

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

inline std::vector<uint8_t> SolidPixels(int width, int height, Rgb colour) {
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(width) * height * 3);
    for (int i = 0; i < width * height; ++i) {
        pixels.insert(pixels.end(), {colour.red, colour.green, colour.blue});
    }
    return pixels;
}

inline void AppendWritten(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

inline std::string PngImage(int width, int height, Rgb colour) {
    std::string out;
    const std::vector<uint8_t> pixels = SolidPixels(width, height, colour);
    stbi_write_png_to_func(AppendWritten, &out, width, height, 3, pixels.data(), width * 3);
    return out;
}

inline std::string JpegImage(int width, int height, Rgb colour) {
    std::string out;
    const std::vector<uint8_t> pixels = SolidPixels(width, height, colour);
    stbi_write_jpg_to_func(AppendWritten, &out, width, height, 3, pixels.data(), 95);
    return out;
}

inline std::string BmpImage(int width, int height, Rgb colour) {
    std::string out;
    const std::vector<uint8_t> pixels = SolidPixels(width, height, colour);
    stbi_write_bmp_to_func(AppendWritten, &out, width, height, 3, pixels.data());
    return out;
}

// A GIF whose frames each fill the picture with one colour; a decoder that
// reads only the first frame sees frames[0].
inline std::string GifImage(int width, int height, const std::vector<Rgb>& frames) {
    std::string out = "GIF89a";
    auto put16 = [&out](int value) {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>((value >> 8) & 0xFF);
    };
    put16(width);
    put16(height);
    out += static_cast<char>(0xF1);  // a global colour table of 4 entries
    out += '\0';                     // background colour
    out += '\0';                     // aspect ratio
    for (int i = 0; i < 4; ++i) {
        const Rgb colour = i < static_cast<int>(frames.size()) ? frames[i] : Rgb{};
        out += static_cast<char>(colour.red);
        out += static_cast<char>(colour.green);
        out += static_cast<char>(colour.blue);
    }
    for (size_t frame = 0; frame < frames.size(); ++frame) {
        out += ',';
        put16(0);
        put16(0);
        put16(width);
        put16(height);
        out += '\0';  // no local colour table, not interlaced
        // Codes of 3 bits (minimum code size 2): a clear code before every
        // two pixels keeps the table from growing, so no code gets longer.
        constexpr int kClear = 4;
        constexpr int kEnd = 5;
        std::vector<uint8_t> data;
        uint32_t bits = 0;
        int bitCount = 0;
        auto code = [&](int value) {
            bits |= static_cast<uint32_t>(value) << bitCount;
            bitCount += 3;
            while (bitCount >= 8) {
                data.push_back(static_cast<uint8_t>(bits & 0xFF));
                bits >>= 8;
                bitCount -= 8;
            }
        };
        for (int i = 0; i < width * height; ++i) {
            if (i % 2 == 0) {
                code(kClear);
            }
            code(static_cast<int>(frame));
        }
        code(kEnd);
        if (bitCount > 0) {
            data.push_back(static_cast<uint8_t>(bits & 0xFF));
        }
        out += '\x02';  // minimum code size
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            out += static_cast<char>(n);
            out.append(reinterpret_cast<const char*>(data.data() + at), n);
        }
        out += '\0';
    }
    out += ';';
    return out;
}

}  // namespace orvella::testing
