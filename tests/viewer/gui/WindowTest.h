#pragma once
// The base of the window tests: settings in a folder of the test's own and a picture folder to fill.
#include "platform/RegKey.h"
#include "tests/TestFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace viewer_test {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { TRegistry::SetSettingsFolder(m_config.path()); }
    void TearDown() override { TRegistry::SetSettingsFolder(QString()); }

    // Writes Bytes to Name in the picture folder; returns its path.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(WriteTestFile(path, bytes));
        return path;
    }
    void CopyFixture(const char* name)
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVI_FIXTURES "/") + QString::fromLatin1(name), m_dir.filePath(name)))
            << name;
    }

    QTemporaryDir m_config;
    QTemporaryDir m_dir;
};

} // namespace viewer_test
