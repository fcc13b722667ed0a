#pragma once
// Folder change notification: watches one folder (optionally its subtree) and posts WM_FOLDERCHANGED
// (wParam 0, lParam 0) to a window whenever a change of the chosen kinds happens there. Files
// rewritten in place (write, truncate, touch) count as last-write changes.
#include <QObject>
#include <QString>
#include <memory>

enum class TNotifyOption { noFilename, noDirname, noAttributes, noSize, noLastWrite, noLastAccess, noCreation };

using TNotifyOptions = unsigned; // bit n set for the n-th TNotifyOption

constexpr TNotifyOptions NotifyBit(TNotifyOption o) { return 1u << static_cast<unsigned>(o); }

class TDirThread;

class TfisFileNotification {
public:
    explicit TfisFileNotification(QObject* window);
    ~TfisFileNotification(); // stops

    bool Subtree = false;
    QString Directory;
    TNotifyOptions NotificationType = NotifyBit(TNotifyOption::noLastWrite);

    // Starts watching Directory (nothing when already running). When the folder cannot be watched
    // (gone, no access) the worker ends at once and nothing is reported.
    void Start();
    // Stops the worker and waits for it; returns promptly.
    void Stop();
    bool Running() const { return m_running; }

private:
    QObject* m_window;
    bool m_running = false;
    std::unique_ptr<TDirThread> m_thread;
};
