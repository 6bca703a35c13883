#pragma once
// A test body run by an account without privileges (shared test-support library; never linked into the program).
// Permission bits do not hold for root, and CI runs as root: a test of what a read-only folder refuses runs its
// body through RunUnprivileged, so that it runs there as well and cannot rot unseen.

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>

namespace testsupport {

/// What RunUnprivileged did with the body.
enum class UnprivilegedRun {
    Ran,        ///< the body ran without privileges; its failures are the test's
    NoAccount,  ///< the process is root and could not take an unprivileged account's ids; the body did not run
};

/// The account a root process runs a body as: "nobody" when the system names it, else uid and gid 65534.
struct UnprivilegedAccount {
    uid_t uid = 65534;
    gid_t gid = 65534;

    static UnprivilegedAccount Find()
    {
        UnprivilegedAccount account;
        if (const passwd* entry = ::getpwnam("nobody"); entry != nullptr && entry->pw_uid != 0) {
            account.uid = entry->pw_uid;
            account.gid = entry->pw_gid;
        }
        return account;
    }
};

/// A folder of the account's own, made by root for a body the account runs and removed with everything in it when
/// the object ends: below the temporary folder when the account can reach that, else below the first of "/tmp",
/// "/var/tmp" and "/dev/shm" it can reach (a TMPDIR only root may enter is no place for the account's files).
class UnprivilegedFolder {
public:
    explicit UnprivilegedFolder(const UnprivilegedAccount& account)
    {
        std::error_code ignored;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(ignored);
        for (const std::filesystem::path& base : {temporary, std::filesystem::path("/tmp"),
                                                  std::filesystem::path("/var/tmp"), std::filesystem::path("/dev/shm")}) {
            if (base.empty() || !CanEnter(base, account)) {
                continue;
            }
            std::string pattern = (base / "marovex-unprivileged-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) {
                continue;
            }
            if (::chown(pattern.c_str(), account.uid, account.gid) != 0) {
                ::rmdir(pattern.c_str());
                continue;
            }
            m_path = pattern;
            return;
        }
    }
    ~UnprivilegedFolder()
    {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    UnprivilegedFolder(const UnprivilegedFolder&) = delete;
    UnprivilegedFolder& operator=(const UnprivilegedFolder&) = delete;

    /// Empty when no place the account can reach took a folder.
    const std::string& Path() const { return m_path; }

private:
    // Whether the account may pass through `folder` and every folder above it, by their permission bits.
    static bool CanEnter(const std::filesystem::path& folder, const UnprivilegedAccount& account)
    {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::canonical(folder, error);
        if (error) {
            return false;
        }
        for (std::filesystem::path at = absolute;; at = at.parent_path()) {
            struct stat info {};
            if (::stat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                return false;
            }
            const mode_t search = info.st_uid == account.uid   ? S_IXUSR
                                  : info.st_gid == account.gid ? S_IXGRP
                                                               : S_IXOTH;
            if ((info.st_mode & search) == 0) {
                return false;
            }
            if (at == at.parent_path()) {
                return true;
            }
        }
    }

    std::string m_path;
};

/// Runs `body` without privileges: in this process when it has none; as root, in a forked child that drops every
/// supplementary group and takes the unprivileged account's gid and uid before it calls `body`. The child's
/// failures are printed as they happen and count as one failure of the test; so does an exception that leaves
/// `body`. The body makes what it works on itself (a TempDir made in the child belongs to that account) and ends
/// every thread it starts. As root the child's temporary folder (TMPDIR) is a folder of the account's own
/// (UnprivilegedFolder), whatever the temporary folder of the test is, so that the TempDir it makes can be made.
inline UnprivilegedRun RunUnprivileged(const std::function<void()>& body)
{
    if (::geteuid() != 0) {
        body();
        return UnprivilegedRun::Ran;
    }
    constexpr int kNoAccount = 77;
    const UnprivilegedAccount account = UnprivilegedAccount::Find();  // before the fork: name lookups may lock
    const UnprivilegedFolder folder(account);
    if (folder.Path().empty()) {
        ADD_FAILURE() << "no folder that uid " << account.uid << " can reach took a folder of its own";
        return UnprivilegedRun::Ran;
    }
    // Nothing buffered before the fork may be written twice.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
        return UnprivilegedRun::Ran;
    }
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0 ||
            ::geteuid() == 0) {
            std::_Exit(kNoAccount);
        }
        ::setenv("TMPDIR", folder.Path().c_str(), 1);
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "exception as uid " << account.uid << ": " << e.what();
        } catch (...) {
            ADD_FAILURE() << "unknown exception as uid " << account.uid;
        }
        std::cout.flush();
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitpid failed: " << std::strerror(errno);
            return UnprivilegedRun::Ran;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoAccount) {
        return UnprivilegedRun::NoAccount;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the body failed as uid " << account.uid << " (wait status " << status << ")";
    }
    return UnprivilegedRun::Ran;
}

}  // namespace testsupport
