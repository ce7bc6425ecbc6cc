// Page decoding throughput in decoded bytes per second, next to zlib's
// inflate of the same HTML compressed at level 6 (the yardstick), on a
// text-heavy page written with the test bit writer.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "decode/page_decoder.h"
#include "support/bit_writer.h"

namespace {

using orvella::ByteBuffer;
using orvella::PageDecoder;
using orvella::testing::BitWriter;

// Starts with a title, then 120 paragraphs, each with 40 words, a temperature element and element
// 17 carrying a number from 0 to 19.
std::vector<uint8_t> TextHeavyPage() {
    BitWriter page;
    page.Text("Weather report").EndElement();
    const char* words[] = {"the",    "forecast",  "for",  "tomorrow", "shows", "light",
                           "rain",   "in",        "the",  "north",    "and",   "sunny",
                           "spells", "elsewhere", "with", "winds"};
    for (int paragraph = 0; paragraph < 120; ++paragraph) {
        page.Element(8).Bits(0, 2);
        for (int w = 0; w < 40; ++w) {
            // Words repeat in a shifted order per paragraph: for paragraph 1 and w = 8, (7 + 8) %
            // 16 = 15 picks "winds". Because w % 9 == 8 holds at w = 8, 17, 26 and 35, those words
            // are followed by ", ".
            page.Text(words[(paragraph * 7 + w) % 16]).Text(w % 9 == 8 ? ", " : " ");
        }
        page.Element(5).Text("Temperature: 21C").EndElement();
        page.Element(17)
            .Bits(0b0000000100, 10)
            .Number(static_cast<unsigned>(paragraph % 20))
            .Text("details");
        page.EndElement();
        page.Bits(4, 5);
    }
    page.EndOfPage();
    return page.Bytes();
}

// The encoded page, the HTML it decodes to, and that HTML deflated at level 6.
struct Corpus {
    std::vector<uint8_t> payload;
    std::string html;
    std::vector<uint8_t> deflated;
};

const Corpus& TheCorpus() {
    static const Corpus corpus = [] {
        Corpus c;
        c.payload = TextHeavyPage();
        PageDecoder decoder;
        ByteBuffer out;
        decoder.DecodePage(c.payload, out);
        c.html.assign(out.Text());
        // compressBound sizes the buffer for the worst case; compress2 then writes the real length
        // into `size`, and the buffer shrinks to it.
        uLongf size = compressBound(c.html.size());
        c.deflated.resize(size);
        compress2(c.deflated.data(), &size, reinterpret_cast<const Bytef*>(c.html.data()),
                  c.html.size(), 6);
        c.deflated.resize(size);
        return c;
    }();
    return corpus;
}

void BM_DecodePage(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    PageDecoder decoder;
    for (auto _ : state) {
        ByteBuffer out;
        // The buffer is reset to the known decoded size before each decode.
        out.Reset(static_cast<uint32_t>(c.html.size()));
        decoder.DecodePage(c.payload, out);
        benchmark::DoNotOptimize(out.Block());
    }
    // Both benchmarks report the HTML length per iteration, so their rates compare.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.html.size()));
}
BENCHMARK(BM_DecodePage);

void BM_Inflate(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    std::vector<uint8_t> out(c.html.size());
    for (auto _ : state) {
        // Reset on every pass, since uncompress overwrites `size` with the bytes it wrote.
        uLongf size = out.size();
        uncompress(out.data(), &size, c.deflated.data(), c.deflated.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.html.size()));
}
BENCHMARK(BM_Inflate);

}  // namespace

BENCHMARK_MAIN();
