/*
 * Checks the condition, pumping the event loop between checks until it holds or the deadline
 * expires.
 */
#include "wait_until.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // qWait also carries out deferred deletions, which processEvents alone leaves waiting.
        QTest::qWait(1);
    }
    return true;
}
