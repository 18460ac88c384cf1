// A long night in the journal: 1,000 rounds of 100 contestants, every one of
// whom buzzes in every round (one taken, one false start, the rest later),
// the winner scored and a notice sent each round. Written as the console
// writes it (what gathered in a moment, one commit: here one for the round's
// Buzzes, one per click of the host), and, as the baseline in the same run,
// one commit per Buzz. Prints the journal's size on disk, the time per Buzz
// and per commit, and how long the exports of the whole night take.
//
//   build/bench/journal_night [rounds] [contestants]
#include "csv_export.h"
#include "journal.h"
#include "nights_folder.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using console::Journal;
using Clock = std::chrono::steady_clock;

namespace {

struct Result {
    double buzzUs = 0;      // writing time per Buzz, commits included
    double commitUs = 0;    // per commit
    double hostUs = 0;      // per click of the host (a win, a notice)
    std::uintmax_t bytes = 0;      // the journal, closed
    std::uintmax_t csvBytes = 0;   // both exports
    double exportMs = 0;
    bool ok = true;
};

std::uintmax_t folderBytes(const fs::path& folder)
{
    std::uintmax_t total = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.is_regular_file())
            total += e.file_size();
    return total;
}

Result night(const fs::path& folder, int rounds, int contestants, bool perBuzz)
{
    Result r;
    auto owned = std::make_unique<Journal>();
    Journal& j = *owned;
    const Journal::Ns start = 1'700'000'000'000'000'000;
    if (!j.open(console::NightsFolder::newNightFile(folder, start), start)) {
        std::fprintf(stderr, "journal_night: %s\n", j.error().c_str());
        r.ok = false;
        return r;
    }
    std::vector<Journal::Row> rows;
    j.begin();
    for (int c = 0; c < contestants; ++c) {
        rows.push_back({j.nextRowId(), "192.168.1." + std::to_string(c + 2) + ":5" + std::to_string(1000 + c),
                        "选手" + std::to_string(c + 1), "buzzer", "", "", ""});
        r.ok = r.ok && j.putRow(rows.back(), start, 0);
    }
    r.ok = r.ok && j.commit();

    Clock::duration buzzing{}, host{};
    long commits = 0, clicks = 0;
    Journal::Ns now = start;
    for (int round = 0; round < rounds && r.ok; ++round) {
        const std::string roundText = std::to_string(round + 2);
        auto t0 = Clock::now();
        r.ok = r.ok && j.begin() && j.addRound(roundText, now) && j.commit();
        host += Clock::now() - t0;
        ++clicks;

        t0 = Clock::now();
        if (!perBuzz)
            r.ok = r.ok && j.begin();
        for (int c = 0; c < contestants; ++c) {
            const int who = (round + c) % contestants;
            const Journal::Outcome o = c == 0   ? Journal::Outcome::FalseStart
                                       : c == 1 ? Journal::Outcome::Taken
                                                : Journal::Outcome::Later;
            const Journal::Ns at = now + 150'000'000 + c * 37'000;
            if (perBuzz)
                r.ok = r.ok && j.begin();
            r.ok = r.ok && j.addBuzz({roundText, rows[std::size_t(who)].id, rows[std::size_t(who)].address,
                                      rows[std::size_t(who)].name, at, o, c < 2 ? 0 : (c - 1) * 37'000});
            if (perBuzz) {
                r.ok = r.ok && j.commit();
                ++commits;
            }
        }
        if (!perBuzz) {
            r.ok = r.ok && j.commit();
            ++commits;
        }
        buzzing += Clock::now() - t0;

        // The host scores the winner and sends a notice: a commit each.
        Journal::Row& winner = rows[std::size_t((round + 1) % contestants)];
        winner.wins = std::to_string(std::atoi(winner.wins.c_str()) + 1);
        t0 = Clock::now();
        r.ok = r.ok && j.begin() && j.putRow(winner, start, 0) && j.commit();
        r.ok = r.ok && j.begin() && j.addNotice(roundText, now, "第" + roundText + "题的答案是…") && j.commit();
        host += Clock::now() - t0;
        clicks += 2;
        now += 60'000'000'000;
    }
    const double buzzes = double(rounds) * contestants;
    r.buzzUs = std::chrono::duration<double, std::micro>(buzzing).count() / buzzes;
    r.commitUs = std::chrono::duration<double, std::micro>(buzzing).count() / double(commits);
    r.hostUs = std::chrono::duration<double, std::micro>(host).count() / double(clicks);
    const auto e0 = Clock::now();
    console::CsvExport csv(j);
    r.ok = r.ok && j.setEnded(now) && csv.write();
    r.exportMs = std::chrono::duration<double, std::milli>(Clock::now() - e0).count();
    r.csvBytes = fs::file_size(csv.scoresFile()) + fs::file_size(csv.buzzesFile());
    owned.reset();
    r.bytes = folderBytes(folder) - r.csvBytes;
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);   // the exports convert GBK through Qt
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int contestants = argc > 2 ? std::max(2, std::atoi(argv[2])) : 100;
    char base[] = "/tmp/qb-journal-night.XXXXXX";
    if (!::mkdtemp(base))
        return 1;
    const fs::path gathered = fs::path(base) / "gathered", each = fs::path(base) / "each";
    fs::create_directories(gathered);
    fs::create_directories(each);
    const Result g = night(gathered, rounds, contestants, false);
    const Result b = night(each, rounds, contestants, true);
    fs::remove_all(base);
    if (!g.ok || !b.ok)
        return 1;
    std::printf("A night of %d rounds x %d contestants (%d Buzzes) in the journal (%s)\n", rounds, contestants,
                rounds * contestants, "WAL, synchronous=NORMAL");
    std::printf("%-34s %12s %13s %17s %11s %9s %11s\n", "", "us per Buzz", "us per commit", "us per host click",
                "journal MB", "CSVs MB", "exports ms");
    for (const auto& [what, x] : {std::pair{"gathered (as the console writes)", g},
                                  std::pair{"baseline: one commit per Buzz", b}})
        std::printf("%-34s %12.2f %13.1f %17.1f %11.1f %9.1f %11.1f\n", what, x.buzzUs, x.commitUs, x.hostUs,
                    double(x.bytes) / 1048576, double(x.csvBytes) / 1048576, x.exportMs);
    return 0;
}
