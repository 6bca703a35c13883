#pragma once
// A test body run by an account without privileges (shared test-support library; never linked into the program).
// Permission bits do not hold for root, and CI runs as root: a test of what a read-only folder refuses runs its
// body through RunUnprivileged, so that it runs there as well and cannot rot unseen.

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>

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

/// Runs `body` without privileges: in this process when it has none; as root, in a forked child that drops every
/// supplementary group and takes the unprivileged account's gid and uid before it calls `body`. The child's
/// failures are printed as they happen and count as one failure of the test; so does an exception that leaves
/// `body`. The body makes what it works on itself (a TempDir made in the child belongs to that account) and ends
/// every thread it starts.
inline UnprivilegedRun RunUnprivileged(const std::function<void()>& body)
{
    if (::geteuid() != 0) {
        body();
        return UnprivilegedRun::Ran;
    }
    constexpr int kNoAccount = 77;
    const UnprivilegedAccount account = UnprivilegedAccount::Find();  // before the fork: name lookups may lock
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
