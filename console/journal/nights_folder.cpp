/*
 * Finds a folder's night files, picks the newest one worth offering back, deletes expired or
 * excess nights and names a new night's file. Night files are matched by prefix and extension and
 * sorted by name, and the fixed-width local-time stamp in each name makes that the start order. A
 * night's other files are found by its stem and are deleted with it. Filesystem errors go to an
 * error_code and are passed over.
 */
#include "nights_folder.h"

#include "local_time.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace console {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "night-";
constexpr const char* kSuffix = ".sqlite";

// Every file of one night: the journal, its WAL and shared memory, its exports.
std::vector<fs::path> nightGroup(const fs::path& night)
{
    std::vector<fs::path> group;
    const std::string stem = night.stem().string();
    std::error_code ec;
    // Any file whose name starts with the night's stem belongs to it; a folder that cannot be read
    // gives an empty group.
    for (const fs::directory_entry& e : fs::directory_iterator(night.parent_path(), ec))
        if (e.path().filename().string().rfind(stem, 0) == 0)
            group.push_back(e.path());
    return group;
}

// The group's newest modification time in ns since the epoch; 0 when the group is empty or no time
// can be read, which makes prune treat the night as expired.
Journal::Ns lastWritten(const std::vector<fs::path>& group)
{
    Journal::Ns latest = 0;
    for (const fs::path& p : group) {
        std::error_code ec;
        const fs::file_time_type t = fs::last_write_time(p, ec);
        if (ec)
            continue;
        const auto sys = std::chrono::file_clock::to_sys(t);
        latest = std::max<Journal::Ns>(
            latest, std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count());
    }
    return latest;
}

std::uintmax_t groupBytes(const std::vector<fs::path>& group)
{
    std::uintmax_t total = 0;
    for (const fs::path& p : group) {
        std::error_code ec;
        const std::uintmax_t n = fs::file_size(p, ec);
        if (!ec)
            total += n;
    }
    return total;
}

}  // namespace

std::vector<NightsFolder::Path> NightsFolder::nights(const Path& folder)
{
    std::vector<Path> found;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(kPrefix, 0) == 0 && e.path().extension() == kSuffix && e.is_regular_file(ec))
            found.push_back(e.path());
    }
    // Oldest first: prune removes nights from the front when over the cap, and toOffer takes the
    // back.
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<Journal::Night> NightsFolder::toOffer(const Path& folder, Ns now)
{
    const std::vector<Path> all = nights(folder);
    if (all.empty())
        return std::nullopt;
    std::optional<Journal::Night> last = Journal::readNight(all.back());
    // A night that cannot be read, was declined, or has no wins or notes is not offered.
    if (!last || last->declined || !last->winsOrNotes)
        return std::nullopt;
    const Ns within = std::chrono::duration_cast<std::chrono::nanoseconds>(kOfferWithin).count();
    // ended 0 means the night was never closed (a crash), so its age is not checked; otherwise,
    // for example, a night ended 13 hours ago is past the 12-hour window.
    if (last->ended != 0 && now - last->ended >= within)
        return std::nullopt;
    return last;
}

void NightsFolder::prune(const Path& folder, Ns now, const Path& keep, std::uintmax_t maxBytes)
{
    const Ns keepFor = std::chrono::duration_cast<std::chrono::nanoseconds>(kKeepFor).count();
    struct Entry {
        Path night;
        std::vector<Path> group;
        std::uintmax_t bytes;
    };
    std::vector<Entry> entries;
    std::uintmax_t total = 0;
    for (const Path& night : nights(folder)) {
        std::vector<Path> group = nightGroup(night);
        // Age comes from the group's newest file, so a night whose exports were written lately is
        // kept.
        if (night != keep && now - lastWritten(group) > keepFor) {
            for (const Path& p : group) {
                std::error_code ec;
                fs::remove(p, ec);
            }
            continue;
        }
        const std::uintmax_t bytes = groupBytes(group);
        total += bytes;
        entries.push_back({night, std::move(group), bytes});
    }
    // Entries are oldest first, so the oldest nights go first; total drops by the counted bytes
    // even when a removal fails.
    for (const Entry& e : entries) {
        if (total <= maxBytes)
            break;
        if (e.night == keep)
            continue;
        for (const Path& p : e.group) {
            std::error_code ec;
            fs::remove(p, ec);
        }
        total -= e.bytes;
    }
}

NightsFolder::Path NightsFolder::newNightFile(const Path& folder, Ns now)
{
    // Starts at the millisecond of now and steps one ms forward while the name is taken, so a
    // second night in the same millisecond gets the next number.
    for (Ns ms = now / 1000000;; ++ms) {
        const std::tm t = localTm(std::time_t(ms / 1000));
        char name[64];
        const std::size_t n = std::strftime(name, sizeof name, "night-%Y%m%d-%H%M%S", &t);
        char rest[16];
        // The millisecond padded to three digits keeps every name the same width, so names sort by
        // time.
        std::snprintf(rest, sizeof rest, "-%03d%s", int(ms % 1000), kSuffix);
        const Path file = folder / (std::string(name, n) + rest);
        std::error_code ec;
        if (!fs::exists(file, ec))
            return file;
    }
}

}  // namespace console
