// pqa html, pqa image and pqa icon: one record or icon, written to standard
// output exactly as the viewer and the store would use it.

#include <string>
#include <vector>

#include "decode/palm_bitmap.h"
#include "pqa_tool.h"

namespace orvella::pqa {

int RunHtml(const std::vector<std::string>& arguments) {
    App app;
    RecordHeader record;
    ByteBuffer html;
    if (!app.Open(arguments[0]) || !FindRecord(app, arguments[1], record) ||
        !CheckKind(app, record, static_cast<uint8_t>(RecordKind::CompressedPage)) ||
        !DecodePageRecord(app, record, html)) {
        return kFailure;
    }
    return WriteStandardOutput(html.Bytes()) ? kSuccess : kFailure;
}

int RunImage(const std::vector<std::string>& arguments) {
    App app;
    RecordHeader record;
    ByteBuffer bmp;
    if (!app.Open(arguments[0]) || !FindRecord(app, arguments[1], record) ||
        !CheckKind(app, record, static_cast<uint8_t>(RecordKind::Image)) ||
        !ConvertImageRecord(app, record, bmp)) {
        return kFailure;
    }
    return WriteStandardOutput(bmp.Bytes()) ? kSuccess : kFailure;
}

int RunIcon(const std::vector<std::string>& arguments) {
    const std::string& which = arguments[1];
    const bool big = which == "big";
    App app;
    if (!app.Open(arguments[0])) {
        return kFailure;
    }
    AppInfo info;
    app.file.ReadAppInfo(info);
    const std::string name = which + " icon";
    if (!(big ? info.hasBigIcon : info.hasSmallIcon)) {
        std::string problem = "the application has no " + name;
        if (!app.file.Error().empty()) {
            problem += " (" + app.file.Error() + ")";
        }
        app.Complain(problem);
        return kFailure;
    }
    // The store keeps each icon in a field of fixed size, which only a
    // 1-bit icon at exactly this size fills.
    const uint32_t fieldSize = big ? kBigIconBytes : kSmallIconBytes;
    ByteBuffer bmp;
    if (!ConvertPalmBitmap((big ? info.bigIcon : info.smallIcon).Bytes(), bmp,
                           big ? kBigIconWidth : kSmallIconWidth,
                           big ? kBigIconHeight : kSmallIconHeight)) {
        app.Complain("the " + name + " cannot be converted (its bitmap header is cut short)");
        return kFailure;
    }
    if (bmp.Length() != fieldSize) {
        app.Complain("the " + name + " is not a 1-bit bitmap: it converts to " +
                     std::to_string(bmp.Length()) + " bytes, the store keeps " +
                     std::to_string(fieldSize));
        return kFailure;
    }
    return WriteStandardOutput(bmp.Bytes()) ? kSuccess : kFailure;
}

}  // namespace orvella::pqa
