/*
 * Gives each test its own directory under the system temporary directory, named from the process
 * id and a random number. MakeDir and MakeFile create paths relative to it, creating any missing
 * parents, and return them as strings. TearDown adds the owner's rights back to the root, then
 * removes the whole tree and ignores any error.
 */
#pragma once
// A fresh temporary directory for one test, removed afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

class TempTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device seed;
        // The process id keeps parallel test processes apart, and the random suffix keeps the
        // tests of one process apart.
        m_root = std::filesystem::temp_directory_path() /
                 ("qadohelper-" + std::to_string(::getpid()) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(m_root);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // Only the root's rights are restored. A test that strips rights from a deeper folder must
        // give them back itself, or remove_all fails silently.
        std::filesystem::permissions(m_root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_root, ignored);
    }

    std::string Root() const { return m_root.string(); }
    std::string PathOf(const std::string& relative) const { return (m_root / relative).string(); }

    std::string MakeDir(const std::string& relative) const
    {
        std::filesystem::create_directories(m_root / relative);
        return PathOf(relative);
    }
    std::string MakeFile(const std::string& relative, const std::string& content = "data") const
    {
        const auto path = m_root / relative;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete when its path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

private:
    std::filesystem::path m_root;
};
