// Turns a picture written as plain PBM text into the BMP file that the viewer
// would make of it, for the pictures installed in the store directory and the
// pictures of the built-in applications.
//
//   make_store_picture [--size WIDTHxHEIGHT] IN.pbm OUT.bmp
//
// --size rejects a picture of any other size. Exit status 0 on success, 1
// when the picture is malformed or a file cannot be read or written, 2 for a
// wrong call.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "assets/store_picture.h"
#include "base/byte_buffer.h"

namespace {

constexpr const char* kUsage = "usage: make_store_picture [--size WIDTHxHEIGHT] IN.pbm OUT.bmp\n";

int Fail(const std::string& subject, const std::string& problem) {
    std::fprintf(stderr, "make_store_picture: %s: %s\n", subject.c_str(), problem.c_str());
    return 1;
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "make_store_picture: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// "32x22" into its two numbers; false for anything else.
bool ParseSize(const std::string& text, int& width, int& height) {
    char cross = 0;
    char extra = 0;
    return std::sscanf(text.c_str(), "%d%c%d%c", &width, &cross, &height, &extra) == 3 &&
           cross == 'x' && width > 0 && height > 0;
}

}  // namespace

int main(int argc, char** argv) {
    int wantWidth = 0;
    int wantHeight = 0;
    int next = 1;
    if (argc > 1 && std::string(argv[1]) == "--size") {
        if (argc < 3 || !ParseSize(argv[2], wantWidth, wantHeight)) {
            return Usage("--size needs WIDTHxHEIGHT, such as 32x22");
        }
        next = 3;
    }
    if (argc - next != 2) {
        return Usage("expected an input and an output file");
    }
    const std::string in = argv[next];
    const std::string out = argv[next + 1];

    std::ifstream file(in, std::ios::binary);
    if (!file) {
        return Fail(in, "cannot be read");
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        return Fail(in, "cannot be read");
    }

    orvella::StorePicture picture;
    std::string error;
    if (!orvella::ParsePbm(text, picture, error)) {
        return Fail(in, error);
    }
    if (wantWidth != 0 && (picture.width != wantWidth || picture.height != wantHeight)) {
        std::ostringstream problem;
        problem << "the picture is " << picture.width << "x" << picture.height << ", not "
                << wantWidth << "x" << wantHeight;
        return Fail(in, problem.str());
    }

    orvella::ByteBuffer bmp;
    if (!orvella::MakeStoreBmp(picture, bmp)) {
        return Fail(in, "the bitmap conversion refused the picture");
    }
    std::ofstream output(out, std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(bmp.Bytes().data()),
                 static_cast<std::streamsize>(bmp.Length()));
    output.close();
    if (!output) {
        std::remove(out.c_str());
        return Fail(out, "cannot be written");
    }
    return 0;
}
