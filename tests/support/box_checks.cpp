/*
 * Checks that a box shows its whole text, and answers it No when it is Yes/No and OK otherwise.
 */
#include "box_checks.h"

#include <QTest>

#include <string>

void checkShowsWhole(const ui::BoxRequest& request)
{
    std::string why;
    // Calls qVerify directly so a failure is logged with boxShowsWhole's reason but control still
    // returns here.
    QTest::qVerify(ui::boxShowsWhole(request.text, request.flags, request.title, &why),
                   "boxShowsWhole", why.c_str(), __FILE__, __LINE__);
}

int cautiousAnswer(const ui::BoxRequest& request)
{
    return (request.flags & ui::kButtonMask) == ui::kYesNo ? int(ui::kNo) : int(ui::kOk);
}
