// The question at start: when the last night in the journal's folder should
// be offered back (NightsFolder::toOffer), the host is asked through
// ui::messageBox whether to go on with it; a night declined is kept on disk
// and not asked about again. Either way it names the night the console
// writes. The folder's old nights are pruned first.
//
// Called by Console before its window and endpoint exist, so no contestant
// joins while the host decides; its answer is handed to JournalKeeper.
//
// Public: used outside console/journal/ (Console).
#pragma once

#include "journal_keeper.h"

namespace console {

class RestoreQuestion
{
public:
    // The night to write in `folder` (JournalKeeper::folder()): the last
    // one, to be restored, when the host chose to continue it, else a new
    // one; no file when `folder` is empty.
    static JournalKeeper::Night chooseNight(const Journal::Path& folder);
};

}  // namespace console
