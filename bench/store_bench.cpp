// Rebuilding the store index, next to reading the same application files
// whole (the yardstick): the index needs only headers, application-info
// blocks and icons, so it should take at most half the time.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "encode/palm_bitmap_encoder.h"
#include "encode/pqa_writer.h"
#include "store/pqa_reader.h"

namespace {

constexpr int kApplications = 1000;

// A store of applications such as users keep: a title, two icons, and a few
// dozen kilobytes of pages and pictures.
struct Store {
    std::string dir;
    std::vector<std::string> files;

    Store() {
        dir = (std::filesystem::temp_directory_path() /
               ("orvella-bench-store-" + std::to_string(::getpid())))
                  .string();
        std::filesystem::create_directories(dir);
        orvella::GreyImage big{32, 22, std::vector<uint8_t>(32 * 22, 255)};
        orvella::GreyImage small{15, 9, std::vector<uint8_t>(15 * 9, 255)};
        big.pixels[40] = small.pixels[20] = 0;
        for (int i = 0; i < kApplications; ++i) {
            orvella::ApplicationSource app;
            app.databaseName = "App" + std::to_string(i) + ".pqa";
            app.title = "Application " + std::to_string(i);
            app.versionString = "1.0";
            app.bigIcon = orvella::EncodePalmBitmap(big, orvella::PalmDepth::One);
            app.smallIcon = orvella::EncodePalmBitmap(small, orvella::PalmDepth::One);
            for (int r = 0; r < 12; ++r) {
                orvella::RecordSource record;
                record.name = "page" + std::to_string(r) + ".html";
                record.payload.assign(3000, static_cast<uint8_t>(0x31 + r));
                record.decodedSize = 4800;
                app.records.push_back(std::move(record));
            }
            std::vector<uint8_t> bytes;
            std::string error;
            orvella::WritePqa(app, bytes, error);
            const std::string path = dir + "/" + app.databaseName;
            if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
            files.push_back(path);
        }
    }
    ~Store() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

const Store& TheStore() {
    static const Store store;
    return store;
}

void BM_ReInit(benchmark::State& state) {
    const Store& store = TheStore();
    orvella::PqaReader reader;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.ReInit(store.dir));
    }
}
BENCHMARK(BM_ReInit)->Unit(benchmark::kMillisecond);

// The yardstick: every file read whole, as cat would.
void BM_ReadStoreWhole(benchmark::State& state) {
    const Store& store = TheStore();
    std::vector<char> block(1 << 16);
    for (auto _ : state) {
        size_t total = 0;
        for (const std::string& path : store.files) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            ssize_t n = 0;
            while ((n = ::read(fd, block.data(), block.size())) > 0) {
                total += static_cast<size_t>(n);
            }
            ::close(fd);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadStoreWhole)->Unit(benchmark::kMillisecond);

}  // namespace
