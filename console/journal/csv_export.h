// The night's CSV exports, read from its journal (journal.h): the scores
// (each contestant named, scored or noted) and every Buzz with its round,
// arrival, press time and outcome. UTF-8 with a BOM and CRLF lines, as a
// spreadsheet opens them; the journal's GBK texts are converted, and a text
// typed by a contestant or the host that starts like a formula is kept as
// text. Written beside the journal's file when the night closes, and served
// to a browser on this machine.
//
// Used by JournalKeeper (its close and its export pages).
//
// Public: used outside console/journal/ (bench/journal_night).
#pragma once

#include "journal.h"

#include <string>

namespace console {

class CsvExport
{
public:
    explicit CsvExport(Journal& journal) : journal_(journal) {}

    std::string scoresCsv();
    std::string buzzesCsv();
    // Both exports beside the journal file; false when either could not be
    // written, with error() saying which.
    bool write();
    Journal::Path scoresFile() const;
    Journal::Path buzzesFile() const;
    const std::string& error() const { return error_; }

private:
    Journal& journal_;
    std::string error_;
};

}  // namespace console
