// pqa info: the application's names, icons and records, as text or JSON.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/text_conversion.h"
#include "pqa_tool.h"

namespace orvella::pqa {
namespace {

// One line of the record list, or why the record cannot be read.
struct RecordLine {
    uint32_t number = 0;
    bool damaged = false;
    std::string problem;
    RecordHeader header;
    std::string name;  // ANSI
};

std::string TextForm(const PqaHeader& header, const AppInfo& info,
                     const std::vector<RecordLine>& lines) {
    std::string out;
    out += "name: " + TextFromAnsi(header.name) + "\n";
    out += "version: " + std::to_string(header.version) + "\n";
    out += "title: " + TextFromAnsi(info.Title()) + "\n";
    out += std::string("big icon: ") + (info.hasBigIcon ? "present" : "absent") + "\n";
    out += std::string("small icon: ") + (info.hasSmallIcon ? "present" : "absent") + "\n";
    out += "records: " + std::to_string(header.recordCount) + "\n";
    for (const RecordLine& line : lines) {
        out += std::to_string(line.number);
        if (line.damaged) {
            out += " damaged\n";
            continue;
        }
        for (const std::string& field :
             {KindWord(line.header.kind), std::to_string(line.header.payloadLength),
              std::to_string(line.header.decodedSize), TextFromAnsi(line.name)}) {
            out += ' ';
            out += field;
        }
        out += '\n';
    }
    return out;
}

std::string JsonForm(const PqaHeader& header, const AppInfo& info,
                     const std::vector<RecordLine>& lines) {
    using Json = nlohmann::ordered_json;
    Json records = Json::array();
    for (const RecordLine& line : lines) {
        Json record;
        record["number"] = line.number;
        record["damaged"] = line.damaged;
        if (line.damaged) {
            record["problem"] = line.problem;
        } else {
            record["kind"] = KindWord(line.header.kind);
            record["kindCode"] = line.header.kind;
            record["length"] = line.header.payloadLength;
            record["decodedSize"] = line.header.decodedSize;
            record["name"] = AnsiToUtf8(line.name);
        }
        records.push_back(std::move(record));
    }
    Json root;
    root["name"] = AnsiToUtf8(header.name);
    root["version"] = header.version;
    root["title"] = info.hasTitle ? Json(AnsiToUtf8(info.Title())) : Json(nullptr);
    root["bigIcon"] = info.hasBigIcon;
    root["smallIcon"] = info.hasSmallIcon;
    root["recordCount"] = header.recordCount;
    root["records"] = std::move(records);
    // Every text went through the code page conversion, so it is valid
    // UTF-8; the replacing handler only keeps dump() from ever throwing.
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

int RunInfo(const std::vector<std::string>& arguments, bool json) {
    App app;
    if (!app.Open(arguments[0])) {
        return kFailure;
    }
    bool failed = false;
    AppInfo info;
    app.file.ReadAppInfo(info);
    if (!app.file.Error().empty()) {
        app.Complain(app.file.Error());
        failed = true;
    }
    std::vector<RecordLine> lines;
    for (uint32_t i = 0; i < app.header.recordCount; ++i) {
        RecordLine line;
        line.number = i;
        if (!app.file.LocateRecord(i, line.header) ||
            !app.file.ReadRecordName(line.header, line.name)) {
            line.damaged = true;
            line.problem = app.file.Error();
            app.Complain(line.problem);
            failed = true;
        }
        lines.push_back(std::move(line));
    }
    const std::string out =
        json ? JsonForm(app.header, info, lines) : TextForm(app.header, info, lines);
    if (!WriteStandardOutput(out)) {
        return kFailure;
    }
    return failed ? kFailure : kSuccess;
}

}  // namespace orvella::pqa
