// The folder of nights around the journal: finds the night files in it,
// which night to offer back at start, retention (old nights and a cap on
// the folder's size), and the name of a new night's file. A night's own
// file is the SQLite store's (journal.h); its CSV exports, named after it,
// go with it.
//
// Called at start by RestoreQuestion, before the window exists.
//
// Public: used outside console/journal/ (the tests, bench/journal_night).
#pragma once

#include "journal.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace console {

class NightsFolder
{
public:
    using Path = Journal::Path;
    using Ns = Journal::Ns;

    // A night is offered back when it ended less than this ago (or by a crash).
    static constexpr std::chrono::hours kOfferWithin{12};
    static constexpr std::chrono::hours kKeepFor{24 * 90};
    static constexpr std::uintmax_t kMaxFolderBytes = 200u * 1024 * 1024;

    // Night files in `folder`, oldest first (their names sort by start time).
    static std::vector<Path> nights(const Path& folder);
    // The latest night when it should be offered back at `now`.
    static std::optional<Journal::Night> toOffer(const Path& folder, Ns now);
    // Removes nights last written more than kKeepFor before `now`, then the
    // oldest nights until the folder holds at most `maxBytes`; never `keep`.
    static void prune(const Path& folder, Ns now, const Path& keep = {},
                      std::uintmax_t maxBytes = kMaxFolderBytes);
    // A name for a night starting at `now` that no file in `folder` has.
    static Path newNightFile(const Path& folder, Ns now);
};

}  // namespace console
