#pragma once
// Temporary directories for tests (shared test-support library; never linked into the program).

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace testsupport {

/// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Replaces the file's content by `bytes` (the directories above it must exist).
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

/// A fresh directory below the system's temporary directory, removed with everything in it when the
/// object ends (also when a test took away the owner's permissions somewhere below it). Only the process that made
/// it removes it: a child a test forked that ends through exit() leaves it to its parent.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "marovex-test")
    {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() /
                 (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        if (::getpid() != m_maker) {
            return;
        }
        RestoreAccess(m_path);
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    /// The path of `relative` inside the directory (nothing is created).
    std::string File(const std::string& relative) const { return (m_path / relative).string(); }

    /// Creates `relative` and the directories above it; returns its path.
    std::string MakeDir(const std::string& relative) const
    {
        std::filesystem::create_directories(m_path / relative);
        return File(relative);
    }

    /// Writes `bytes` to `relative`, creating the directories above it; returns its path.
    std::string Write(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path path = m_path / relative;
        std::filesystem::create_directories(path.parent_path());
        WriteFile(path, bytes);
        return path.string();
    }

    /// The whole content of a file; empty when it cannot be read.
    static std::string Read(const std::filesystem::path& path) { return ReadFile(path); }

private:
    // Gives the owner full access to every directory below `directory` (not following links).
    static void RestoreAccess(const std::filesystem::path& directory)
    {
        std::error_code ec;
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
        for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->symlink_status(ec).type() == std::filesystem::file_type::directory) {
                RestoreAccess(it->path());
            }
        }
    }

    std::filesystem::path m_path;
    pid_t m_maker = ::getpid();
};

}  // namespace testsupport
