#pragma once
// A second path to a folder, as users meet them: a bind mount where the test may make one (as root,
// inside a mount namespace of the test's own, so that nothing of it shows outside the test), else a
// symbolic link to the folder. Either way the files in it are the very files of the folder.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class TSecondPath {
public:
    enum TKind { None, BindMount, Link };

    TSecondPath(const QString& folder, const QString& second) : m_second(second)
    {
        const QByteArray from = QFile::encodeName(folder), to = QFile::encodeName(second);
        if (::geteuid() == 0 && OwnMountNamespace() && ::mkdir(to.constData(), 0755) == 0) {
            if (::mount(from.constData(), to.constData(), nullptr, MS_BIND, nullptr) == 0) {
                m_kind = BindMount;
                return;
            }
            ::rmdir(to.constData());
        }
        if (::symlink(from.constData(), to.constData()) == 0)
            m_kind = Link;
    }
    ~TSecondPath()
    {
        const QByteArray to = QFile::encodeName(m_second);
        if (m_kind == BindMount) {
            ::umount2(to.constData(), MNT_DETACH);
            ::rmdir(to.constData());
        } else if (m_kind == Link) {
            ::unlink(to.constData());
        }
    }
    TSecondPath(const TSecondPath&) = delete;
    TSecondPath& operator=(const TSecondPath&) = delete;

    TKind Kind() const { return m_kind; }
    const char* What() const { return m_kind == BindMount ? "bind mount" : m_kind == Link ? "linked folder" : "none"; }

private:
    // The mounts of this thread (and the threads it starts) made private to it, once.
    static bool OwnMountNamespace()
    {
        static const bool own = ::unshare(CLONE_NEWNS) == 0
                                && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return own;
    }

    QString m_second;
    TKind m_kind = None;
};
