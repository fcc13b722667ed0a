#pragma once
// The base of the settings tests: each test gets a settings folder of its own, given up again when
// the test ends.
#include "platform/RegKey.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace platform_test {

class SettingsFolderTest : public ::testing::Test {
protected:
    void SetUp() override { TRegistry::SetSettingsFolder(m_dir.path()); }
    void TearDown() override { TRegistry::SetSettingsFolder(QString()); }
    QTemporaryDir m_dir;
};

} // namespace platform_test
