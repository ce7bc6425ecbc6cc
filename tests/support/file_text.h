#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace orvella::testing {

// The whole content of the file at `path`, byte for byte; empty when it
// cannot be read.
inline std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace orvella::testing
