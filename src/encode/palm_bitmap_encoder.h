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

// Reads a BMP or PNG file (and whatever else the image library reads) into
// grey, transparent pixels counting as white. False with `error` set when the
// file cannot be read or is no image.
bool ReadImageFile(const std::string& path, GreyImage& image, std::string& error);

// Bits per pixel of a Palm bitmap written by the encoder.
enum class PalmDepth : uint8_t { One = 1, Two = 2, Four = 4 };

// The smallest depth that shows the image as the viewer would show it
// without loss: One for black and white only, otherwise Two.
PalmDepth ChooseDepth(const GreyImage& image);

// Encodes the image as a Palm bitmap of the given depth, plain or with
// scan-line compression, whichever is smaller. Greys are quantised to what
// the viewer shows for that depth.
std::vector<uint8_t> EncodePalmBitmap(const GreyImage& image, PalmDepth depth);

}  // namespace orvella
