#pragma once

// A store directory for tests: application files built in memory, the
// fall-back icon files, and the index bytes as the reader wrote them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/bit_writer.h"
#include "support/pqa_builder.h"
#include "support/temp_dir.h"

namespace orvella::testing {

// A compressed page whose decoded HTML is PageHtml(title).
inline Bytes PagePayload(std::string_view title) {
    return BitWriter().Text(title).EndElement().EndOfPage().Bytes();
}
inline std::string PageHtml(std::string_view title) {
    return "<HTML><TITLE>" + std::string(title) + "</TITLE></HTML>";
}

// Fall-back icon files a little longer than the fields, with bytes that
// differ from any converted icon.
inline Bytes FallbackIconBytes(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + 7 * i);
    }
    return bytes;
}

class TestStore {
  public:
    TestStore() {
        std::filesystem::create_directory(Dir());
        WriteFile(File("bigIcon.bmp"), BigFallback());
        WriteFile(File("smallIcon.bmp"), SmallFallback());
    }

    // The store is a directory inside the temporary one, so that tests can
    // put files beside it that must stay out of reach.
    std::string Dir() const { return temp_.File("store"); }
    std::string File(const std::string& name) const { return Dir() + "/" + name; }
    std::string Outside(const std::string& name) const { return temp_.File(name); }

    static Bytes BigFallback() { return FallbackIconBytes(160, 3); }
    static Bytes SmallFallback() { return FallbackIconBytes(100, 5); }

    void Add(const std::string& fileName, const PqaBuilder& app) const {
        WriteFile(File(fileName), app.Build().bytes);
    }
    // An application with a title and no icons.
    void Add(const std::string& fileName, std::string_view title = "App") const {
        Add(fileName, PqaBuilder().DatabaseName(fileName).Title(title).AddRecord(
                          "index.html", 4, PagePayload("first")));
    }

    Bytes Index() const { return ReadFile(File("index.bin")); }
    // The bytes of entry `i` of index.bin.
    Bytes Entry(size_t i) const {
        const Bytes index = Index();
        const size_t start = 2 + 312 * i;
        if (index.size() < start + 312) {
            return {};
        }
        return Bytes(index.begin() + static_cast<long>(start),
                     index.begin() + static_cast<long>(start + 312));
    }

  private:
    TempDir temp_;
};

inline std::string Slice(const Bytes& bytes, size_t from, size_t n) {
    return std::string(bytes.begin() + static_cast<long>(from),
                       bytes.begin() + static_cast<long>(from + n));
}

}  // namespace orvella::testing
