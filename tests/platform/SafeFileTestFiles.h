#pragma once
// The files the safe file layer's tests work on, and how they look at them.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/SafeFile.h"
#include "platform/TempFile.h"

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace safe_file_test {

// A picture's bytes before and after a rewrite (of different sizes).
inline const QByteArray kOriginal = QByteArray("\xFF\xD8 original picture ", 20).repeated(300);
inline const QByteArray kNew = QByteArray("\xFF\xD8 rewritten picture", 20).repeated(200);

// The whole of the file at Path; nothing when it cannot be read.
inline std::optional<QByteArray> ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// Every name in Folder, hidden ones included, sorted.
inline QStringList Entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// What Path names itself (a link not followed); zeros when nothing is there.
inline struct stat Stat(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A folder of the test's own with a work folder in it and the home trash under its "data" (the
// test's XDG_DATA_HOME); the layer's test hooks are reset after each test.
class TSafeFileFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        if (qEnvironmentVariableIsSet("XDG_DATA_HOME"))
            m_oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(Data()));
        ASSERT_TRUE(QDir().mkpath(Work()));
    }
    void TearDown() override
    {
        SafeFileFaultHook = nullptr;
        SafeFileSystemForTests = {};
        SafeFileClockHook = nullptr;
        if (m_oldData)
            qputenv("XDG_DATA_HOME", *m_oldData);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QString Work() const { return m_dir.path() + QStringLiteral("/work"); }
    QString Data() const { return m_dir.path() + QStringLiteral("/data"); }
    QString Pic() const { return Work() + QStringLiteral("/pic.jpg"); }
    QString Trash() const { return Data() + QStringLiteral("/Trash"); }

    // A temporary file beside Beside (by default Pic) holding the new content, closed.
    QString NewTemp(const QString& beside = {}, const QString& prefix = QStringLiteral("RETAG"))
    {
        TTempFile temp;
        EXPECT_TRUE(CreateTempBeside(beside.isEmpty() ? Pic() : beside, prefix, temp).Ok());
        EXPECT_TRUE(WriteAll(temp.Fd, temp.Path, kNew.constData(), kNew.size()).Ok());
        ::close(temp.Fd);
        return temp.Path;
    }

    QTemporaryDir m_dir;
    std::optional<QByteArray> m_oldData;
};

} // namespace safe_file_test
