/*
 * Prunes the folder, asks the host about the night worth offering back, and returns either that
 * night with its contents to restore or a new file name.
 */
#include "restore_question.h"

#include "message_box.h"
#include "nights_folder.h"
#include "numbers.h"

namespace console {

JournalKeeper::Night RestoreQuestion::chooseNight(const Journal::Path& folder)
{
    JournalKeeper::Night night;
    // With no data folder the Night has no file and nothing to restore.
    if (folder.empty())
        return night;
    const Journal::Ns now = Journal::now();
    NightsFolder::prune(folder, now);
    if (std::optional<Journal::Night> last = NightsFolder::toOffer(folder, now)) {
        const int answer = ui::messageBox(
            text::join({"继续上一场比赛?(", text::integerToText(last->keptRows), "名选手, 最后一轮 ",
                        last->round.empty() ? text::Text("1") : last->round, ")"}),
            ui::kYesNo | ui::kIconQuestion, "提示");
        if (answer == ui::kYes) {
            night.file = last->file;
            night.restore = std::move(last);
            return night;
        }
        // Kept on disk, and not asked about again.
        Journal old;
        // If the old journal cannot be opened, the declined mark is not set, so that night is
        // offered again at the next start.
        if (old.open(last->file, now))
            old.setDeclined();
    }
    night.file = NightsFolder::newNightFile(folder, now);
    return night;
}

}  // namespace console
