#pragma once
// A full device as a writer meets it, for the life of an object (shared test-support library).

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace testsupport {

/// No file of this process grows beyond `bytes` (RLIMIT_FSIZE), and a write beyond that fails with EFBIG instead of
/// raising SIGXFSZ; the earlier limit and signal action come back when the object ends.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_limit);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &m_action);
        struct rlimit limit = m_limit;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_limit);
        ::sigaction(SIGXFSZ, &m_action, nullptr);
    }

private:
    struct rlimit m_limit {};
    struct sigaction m_action {};
};

/// What is written to the standard error stream from its construction to Text(), through a pipe: a captured stream
/// in a file would itself meet the file size limit. The messages must fit the pipe (64 KiB).
class PipedStandardError {
public:
    PipedStandardError()
    {
        std::cerr.flush();
        if (::pipe2(m_pipe, O_CLOEXEC) == 0) {
            m_saved = ::dup(2);
            ::dup2(m_pipe[1], 2);
        }
    }
    PipedStandardError(const PipedStandardError&) = delete;
    PipedStandardError& operator=(const PipedStandardError&) = delete;
    ~PipedStandardError() { Text(); }

    /// Ends the capture (once) and gives what was written.
    std::string Text()
    {
        if (m_saved >= 0) {
            std::cerr.flush();
            std::cerr.clear();
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
            ::close(m_pipe[1]);
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::read(m_pipe[0], buffer, sizeof buffer)) > 0) {
                m_text.append(buffer, static_cast<std::size_t>(got));
            }
            ::close(m_pipe[0]);
        }
        return m_text;
    }

private:
    int m_pipe[2] = {-1, -1};
    int m_saved = -1;
    std::string m_text;
};

}  // namespace testsupport
