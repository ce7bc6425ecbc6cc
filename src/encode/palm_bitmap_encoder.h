#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvella {

// An image reduced to grey: one byte per pixel, 0 black to 255 white, rows
// top first.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Reads a BMP, PNG, GIF (its first frame) or binary PNM file into grey,
// partly transparent pixels laid on white. Other formats are refused, and so
// are images over 32767 pixels on a side or 4194304 pixels in all, before
// their pixels are decoded; a file over 64 MiB, or one that is not a regular
// file, is refused unread. False with `image` empty and `error` set (a
// phrase without the path, such as "not a BMP, PNG, GIF or PNM image") when
// the file cannot be read or is no such image.
//
//   GreyImage image;
//   if (!ReadImageFile("logo.png", image, error)) ...
bool ReadImageFile(const std::string& path, GreyImage& image, std::string& error);

// Bits per pixel of a Palm bitmap written by the encoder.
enum class PalmDepth : uint8_t { One = 1, Two = 2, Four = 4 };

// The smallest depth that shows the image as the viewer would show it
// without loss: One when every pixel is white or black once reduced to the
// four greys (255, 192, 128, 0, whichever is nearest), otherwise Two.
PalmDepth ChooseDepth(const GreyImage& image);

// Encodes the image as a Palm bitmap of the given depth, plain or with
// scan-line compression, whichever is smaller. Greys are quantised to what
// the viewer shows for that depth: at 1 bit a pixel below 128 is black; at 2
// and 4 bits each pixel becomes the nearest of white, 192-grey, 128-grey and
// black (values 0, 2, 1, 3; 4-bit bitmaps use no other values, since the
// viewer shows 3 to 15 alike as black). The image must have 1 to 32767
// pixels on a side, as ReadImageFile gives it.
std::vector<uint8_t> EncodePalmBitmap(const GreyImage& image, PalmDepth depth);

}  // namespace orvella
