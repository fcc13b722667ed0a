#pragma once
// Files the tests make.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Writes Bytes to Path, replacing what was there; false when they could not be written whole.
inline bool WriteTestFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The whole of the file at Path; empty when it cannot be read.
inline QByteArray ReadTestFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The whole of the file at Path, or "<missing>" when it cannot be read: never what a test expects a
// file to hold, even an empty one.
inline QByteArray ReadTestFileOrMissing(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Files written into a temporary folder that goes away with the object.
class TFiles {
public:
    // The file's path, or "" when it could not be written whole.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        return WriteTestFile(path, bytes) ? path : QString();
    }
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    bool Valid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

// A test with a temporary folder of its own to write files into.
class TTempFolderTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Writes Bytes to Name in the folder (a failure fails the test); returns its path.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = Path(name);
        EXPECT_TRUE(WriteTestFile(path, bytes));
        return path;
    }

    QTemporaryDir dir;
};
