#include "display/embedded_assets.h"

#include <gtest/gtest.h>

namespace orvella {
namespace {

// Everything the browser loads at every start of the screen, the system's
// sanitiser included, stays within the page's limit.
TEST(EmbeddedAssets, PageAndItsFilesStayUnderTheLimit) {
    size_t total = 0;
    for (const EmbeddedAsset& asset : EmbeddedAssets()) {
        total += asset.bytes.size();
    }
    EXPECT_LT(total, kMaxScreenPageBytes);
}

}  // namespace
}  // namespace orvella
