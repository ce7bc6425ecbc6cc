// Page decoding in decoded bytes per second, next to zlib's inflate of the
// same HTML compressed at level 6, on realistic pages (text-heavy,
// table-heavy, form-heavy) encoded by the page encoder.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text_conversion.h"
#include "decode/page_decoder.h"
#include "encode/page_encoder.h"

namespace {

using orvella::ByteBuffer;
using orvella::PageDecoder;

struct Page {
    std::vector<uint8_t> payload;
    std::string html;  // what the payload decodes to
    std::vector<uint8_t> deflated;
};

std::vector<Page> LoadPages() {
    std::vector<Page> pages;
    for (const char* name : {"text.html", "table.html", "form.html"}) {
        std::ifstream file(std::string(ORVELLA_BENCH_PAGES) + "/" + name, std::ios::binary);
        std::stringstream source;
        source << file.rdbuf();
        Page page;
        page.payload = orvella::EncodePage(orvella::Utf8ToAnsi(source.str())).payload;
        PageDecoder decoder;
        ByteBuffer out;
        decoder.DecodePage(page.payload, out);
        page.html.assign(out.Text());
        uLongf size = compressBound(page.html.size());
        page.deflated.resize(size);
        compress2(page.deflated.data(), &size, reinterpret_cast<const Bytef*>(page.html.data()),
                  page.html.size(), 6);
        page.deflated.resize(size);
        pages.push_back(std::move(page));
    }
    return pages;
}

const std::vector<Page>& Pages() {
    static const std::vector<Page> pages = LoadPages();
    return pages;
}

int64_t DecodedBytes() {
    int64_t total = 0;
    for (const Page& page : Pages()) {
        total += static_cast<int64_t>(page.html.size());
    }
    return total;
}

void BM_DecodePages(benchmark::State& state) {
    PageDecoder decoder;
    std::vector<ByteBuffer> outs(Pages().size());
    for (auto _ : state) {
        for (size_t i = 0; i < Pages().size(); ++i) {
            // As a page is served: the buffer reset to the decoded size first.
            outs[i].Reset(static_cast<uint32_t>(Pages()[i].html.size()));
            decoder.DecodePage(Pages()[i].payload, outs[i]);
            benchmark::DoNotOptimize(outs[i].Block());
        }
    }
    state.SetBytesProcessed(state.iterations() * DecodedBytes());
}
BENCHMARK(BM_DecodePages);

// The yardstick at its best: one stream reset between pages, output into
// memory that is already there.
void BM_InflatePages(benchmark::State& state) {
    z_stream stream{};
    inflateInit(&stream);
    std::vector<std::vector<uint8_t>> outs;
    for (const Page& page : Pages()) {
        outs.emplace_back(page.html.size());
    }
    for (auto _ : state) {
        for (size_t i = 0; i < Pages().size(); ++i) {
            inflateReset(&stream);
            stream.next_in = const_cast<Bytef*>(Pages()[i].deflated.data());
            stream.avail_in = static_cast<uInt>(Pages()[i].deflated.size());
            stream.next_out = outs[i].data();
            stream.avail_out = static_cast<uInt>(outs[i].size());
            if (inflate(&stream, Z_FINISH) != Z_STREAM_END) {
                state.SkipWithError("inflate failed");
            }
            benchmark::DoNotOptimize(outs[i].data());
        }
    }
    inflateEnd(&stream);
    state.SetBytesProcessed(state.iterations() * DecodedBytes());
}
BENCHMARK(BM_InflatePages);

}  // namespace
