#include "csv_export.h"

#include "gbk.h"
#include "local_time.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <unordered_map>

namespace console {
namespace {

// This file's literals are GBK (the build's execution set); the exports are UTF-8.
template <std::size_t N>
std::string u8(const char8_t (&literal)[N])
{
    return std::string(reinterpret_cast<const char*>(literal), N - 1);
}

std::string utf8(std::string_view gbkText)
{
    return gbk::toQString(gbkText).toStdString();
}

// A cell as a spreadsheet reads it: quoted when it holds a separator, a
// quote or a line break; a text a contestant or the host typed that starts
// like a formula is kept as text, so opening the file runs nothing.
void appendCell(std::string& out, std::string_view utf8Text, bool typed)
{
    const bool formula =
        typed && !utf8Text.empty() && std::string_view("=+-@\t\r").find(utf8Text.front()) != std::string_view::npos;
    const bool quoted = utf8Text.find_first_of(",\"\r\n") != std::string_view::npos;
    if (quoted)
        out += '"';
    if (formula)
        out += '\'';
    for (char c : utf8Text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    if (quoted)
        out += '"';
}

std::string cell(std::string_view utf8Text, bool typed)
{
    std::string out;
    appendCell(out, utf8Text, typed);
    return out;
}

// Local time to the microsecond; the date and time of the last second asked
// for is kept, since a night's Buzzes come a few to a second.
std::string arrivalText(Journal::Ns ns)
{
    static thread_local std::time_t lastSecond = -1;
    static thread_local std::string lastText;
    const std::time_t secs = std::time_t(ns / 1000000000);
    if (secs != lastSecond) {
        const std::tm t = localTm(secs);
        char buf[64];
        lastText.assign(buf, std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t));
        lastSecond = secs;
    }
    char micros[16];
    std::snprintf(micros, sizeof micros, ".%06lld", static_cast<long long>((ns % 1000000000) / 1000));
    return lastText + micros;
}

std::string msText(Journal::Ns ns)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", double(ns) / 1e6);
    return buf;
}

}  // namespace

std::string CsvExport::scoresCsv()
{
    std::string csv = u8(u8"\uFEFF选手名称,获胜场次,备注信息\r\n");
    for (const Journal::Row& r : journal_.rows()) {
        if (r.name.empty() && r.wins.empty() && r.note.empty())
            continue;
        csv += cell(utf8(r.name), true) + "," + cell(utf8(r.wins), false) + "," + cell(utf8(r.note), true) + "\r\n";
    }
    return csv;
}

std::string CsvExport::buzzesCsv()
{
    std::string csv = u8(u8"\uFEFF轮次,选手名称,选手IP,到达时间,按下时间,时间已校正,结果,相差(毫秒)\r\n");
    const std::string taken = u8(u8"抢到"), later = u8(u8"随后"), falseStart = u8(u8"抢跑");
    const std::string clampedMark = u8(u8"是");
    // Names and addresses recur on every line: each is converted once.
    std::unordered_map<std::string, std::string> converted;
    auto once = [&converted](const std::string& gbkText) -> const std::string& {
        auto [it, added] = converted.try_emplace(gbkText);
        if (added)
            it->second = utf8(gbkText);
        return it->second;
    };
    journal_.buzzes([&](const Journal::Buzz& b) {
        appendCell(csv, once(b.round), false);
        csv += ',';
        appendCell(csv, once(b.name), true);
        csv += ',';
        appendCell(csv, once(b.address), false);
        csv += ',';
        csv += arrivalText(b.arrived);
        csv += ',';
        csv += arrivalText(b.pressed);
        csv += ',';
        if (b.clamped)
            csv += clampedMark;
        csv += ',';
        csv += b.outcome == Journal::Outcome::Taken   ? taken
               : b.outcome == Journal::Outcome::Later ? later
                                                      : falseStart;
        csv += ',';
        if (b.outcome != Journal::Outcome::Taken)
            csv += msText(b.delta);
        csv += "\r\n";
    });
    return csv;
}

Journal::Path CsvExport::scoresFile() const
{
    return journal_.file().parent_path() / (journal_.file().stem().string() + "-scores.csv");
}

Journal::Path CsvExport::buzzesFile() const
{
    return journal_.file().parent_path() / (journal_.file().stem().string() + "-buzzes.csv");
}

bool CsvExport::write()
{
    auto write = [this](const Journal::Path& to, const std::string& bytes) {
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            error_ = to.string() + ": cannot be written";
            return false;
        }
        return true;
    };
    const bool scores = write(scoresFile(), scoresCsv());
    const bool buzzes = write(buzzesFile(), buzzesCsv());
    return scores && buzzes;
}

}  // namespace console
