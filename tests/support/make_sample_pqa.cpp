// Writes a small application file that shows the decoder and the bitmap
// conversion at work: two pages linked by number and by name, a form with a
// date field, a table, a grey image and both icons. scripts/run shows the
// `pqa` tool on it.
//
//   make_sample_pqa OUT.pqa

#include <cstdio>
#include <string>

#include "decode/page_decoder.h"
#include "support/bit_writer.h"
#include "support/pqa_builder.h"

namespace {

using orvella::testing::BitWriter;
using orvella::testing::Bytes;
using orvella::testing::PqaBuilder;
using orvella::testing::PutBig16;

// A 1-bit bitmap with a ring drawn into it.
Bytes RingIcon(int width, int height) {
    const int rowBytes = ((width + 15) / 16) * 2;
    Bytes out;
    PutBig16(out, static_cast<uint32_t>(width));
    PutBig16(out, static_cast<uint32_t>(height));
    PutBig16(out, static_cast<uint32_t>(rowBytes));
    PutBig16(out, 0);
    out.push_back(1);
    out.insert(out.end(), 7, 0);
    const size_t pixels = out.size();
    out.resize(pixels + static_cast<size_t>(rowBytes * height), 0);
    const double cx = (width - 1) / 2.0;
    const double cy = (height - 1) / 2.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = (x - cx) / cx;
            const double dy = (y - cy) / cy;
            const double d = dx * dx + dy * dy;
            if (d <= 1.0 && d >= 0.45) {
                out[pixels + static_cast<size_t>(y * rowBytes + x / 8)] |=
                    static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return out;
}

// A 2-bit grey image of four bands, white to black.
Bytes GreyBands() {
    const int width = 32;
    const int height = 16;
    const int rowBytes = 8;
    Bytes out;
    PutBig16(out, width);
    PutBig16(out, height);
    PutBig16(out, rowBytes);
    PutBig16(out, 0);
    out.push_back(2);
    out.insert(out.end(), 7, 0);
    for (int y = 0; y < height; ++y) {
        for (int b = 0; b < rowBytes; ++b) {
            const unsigned value = static_cast<unsigned>(b / 2);  // 8 pixels per band
            out.push_back(static_cast<uint8_t>(value * 0x55));
        }
    }
    return out;
}

Bytes FirstPage() {
    BitWriter page;
    page.Text("Sampler").EndElement();
    page.Element(10).Flag(true).Bits(1, 2).Text("Welcome").EndElement();
    page.Text("This application was written by the ")
        .Element(5)
        .Text("Orvella")
        .EndElement()
        .Text(" build.");
    page.Bits(4, 5);
    page.Element(52).Bits(0b10000010, 8).Number(2).Bits(4, 3);
    page.Element(8).Bits(0, 2);
    page.Element(17).Bits(0b0000000100, 10).Number(1).Text("A form and a table").EndElement();
    page.Element(23).Bits(3, 2);
    page.Element(17).Bits(0b0000100000, 10).String("about").Text("About").EndElement();
    return page.EndOfPage().Bytes();
}

Bytes SecondPage() {
    BitWriter page;
    page.Text("Form").EndElement();
    page.Element(33).Number(0).Flag(false).Flag(false).Flag(true).Flag(true).String("").String(
        "http://example.invalid/search");
    page.Text("City ").Element(34).Number(20).Number(40).Flag(false).Flag(true).String("city");
    page.Element(23).Bits(3, 2).Text("Date ").Element(45).Flag(true).Number(0).String("day");
    page.Element(38).Flag(true).Flag(false).String("Search");
    page.EndElement();
    page.Element(47).Bits(0, 2).Bits(0b00100, 5).Number(1);
    page.Element(48).Flag(false).Element(51).Bits(0, 7).Text("day").EndElement();
    page.Element(51).Bits(0, 7).Text("rain").EndElement().EndElement();
    page.Element(48).Flag(false).Element(50).Bits(0, 7).Text("monday").EndElement();
    page.Element(50).Bits(0, 7).Text("light").EndElement().EndElement();
    page.EndElement();
    page.Element(17).Bits(0b0000000100, 10).Number(0).Text("Back").EndElement();
    return page.EndOfPage().Bytes();
}

Bytes AboutPage() {
    BitWriter page;
    page.Text("About").EndElement();
    page.Text("Pages are decoded from their compressed form, images converted to bitmap files.");
    page.Bits(4, 5).Element(17).Bits(0b0000000100, 10).Number(0).Text("Home").EndElement();
    return page.EndOfPage().Bytes();
}

uint32_t DecodedSize(const Bytes& payload) {
    orvella::PageDecoder decoder;
    orvella::ByteBuffer out;
    decoder.DecodePage(payload, out);
    return out.Length();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_pqa OUT.pqa\n");
        return 2;
    }
    const Bytes first = FirstPage();
    const Bytes second = SecondPage();
    const Bytes about = AboutPage();
    const auto app = PqaBuilder()
                         .DatabaseName("Sampler")
                         .Version(1)
                         .VersionString(orvella::testing::TextBytes("1.0"))
                         .Title("Orvella Sampler")
                         .BigIcon(RingIcon(32, 22))
                         .SmallIcon(RingIcon(15, 9))
                         .AddRecord("index.html", 4, first, DecodedSize(first))
                         .AddRecord("form.html", 4, second, DecodedSize(second))
                         .AddRecord("bands", 5, GreyBands())
                         .AddRecord("about", 4, about, DecodedSize(about))
                         .Build();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr ||
        std::fwrite(app.bytes.data(), 1, app.bytes.size(), out) != app.bytes.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
