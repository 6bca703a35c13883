#pragma once
// A test fixture with a fresh temporary directory of its own (shared test-support library).

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

/// Each test gets an empty directory tree, removed after the test.
class TempTree : public ::testing::Test {
protected:
    std::string Root() const { return m_dir.Path().string(); }
    std::string PathOf(const std::string& relative) const { return m_dir.File(relative); }
    std::string MakeDir(const std::string& relative) const { return m_dir.MakeDir(relative); }
    std::string MakeFile(const std::string& relative, const std::string& content = "data") const
    {
        return m_dir.Write(relative, content);
    }
    const TempDir& Dir() const { return m_dir; }

private:
    TempDir m_dir;
};

}  // namespace testsupport
