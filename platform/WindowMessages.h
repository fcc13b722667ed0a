#pragma once
// Window messages between the program's threads and windows, carried as custom QEvent types.
// A message is posted (queued, any thread) or sent (same thread, answered at once).
#include <QEvent>
#include <QObject>
#include <cstdint>

constexpr int WM_USER = QEvent::User;
constexpr int WM_THUMBNAILPROGRESS = WM_USER + 10;
constexpr int WM_FOLDERCHANGED = WM_USER + 11;
constexpr int WM_HISTOGRAMCHANGED = WM_USER + 12;
constexpr int WM_SELECTITEM = WM_USER + 13;

class TWindowMessage : public QEvent {
public:
    TWindowMessage(int msg, std::intptr_t wParam, std::intptr_t lParam)
        : QEvent(static_cast<QEvent::Type>(msg)), WParam(wParam), LParam(lParam) {}
    int Msg() const { return static_cast<int>(type()); }
    std::intptr_t WParam;
    std::intptr_t LParam;
    std::intptr_t Result = 0;
};

// Queues the message for the receiver's thread; safe from any thread while the receiver lives.
void PostMessage(QObject* receiver, int msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0);
// Delivers the message at once on the calling thread, which must be the receiver's, and returns its answer.
std::intptr_t SendMessage(QObject* receiver, int msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0);
