/*
 * Wraps message numbers and their two parameters in TWindowMessage events, either queued for the
 * receiver's thread or delivered at once with the handler's Result returned.
 */
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QThread>

void PostMessage(QObject* receiver, int msg, std::intptr_t wParam, std::intptr_t lParam)
{
    if (receiver)
        QCoreApplication::postEvent(receiver, new TWindowMessage(msg, wParam, lParam));
}

std::intptr_t SendMessage(QObject* receiver, int msg, std::intptr_t wParam, std::intptr_t lParam)
{
    // A null receiver, or one living on another thread, gets nothing and the answer is 0, because
    // sendEvent delivers on the calling thread.
    if (!receiver || receiver->thread() != QThread::currentThread())
        return 0;
    TWindowMessage m(msg, wParam, lParam);
    QCoreApplication::sendEvent(receiver, &m);
    return m.Result;
}
