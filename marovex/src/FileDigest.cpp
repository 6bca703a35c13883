/*
 * Computes SHA-1 digests of the input file and of the output file being written. FileSha1 streams
 * a file in 64 KiB chunks and can be stopped through an atomic flag. FileSha1Task runs it on a
 * thread, or inline, and keeps the result or the error in a shared future. WrittenFileSha1 hashes
 * the output in file order, either on a worker that reads back what Written reports or inline as
 * Writing hands bytes over; a placeholder span set by Replace is hashed as its replacement text.
 * Final comes after the last write and gives the digest or rethrows the first failure.
 */
#include "marovex/FileDigest.h"

#include "marovex/ConversionDriver.h"
#include "marovex/WriterCommon.h"
#include "platform/Platform.h"
#include "ztl/PosixFile.h"

#include <cryptopp/sha.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace KVRA::MRV {

namespace {

/// ComputeFileSha1, given up (raising) once `stop` is set.
std::string FileSha1(const std::string& path, const std::atomic<bool>* stop)
{
    // Opened as an input: never waiting on a FIFO, and inside an analysis folder resolved from its descriptor.
    bool notRegular = false;
    const ZTL::GENERIC::detail::FileDescriptor file(
        ZTL::GENERIC::detail::OpenRegularFile(path.c_str(), O_RDONLY, notRegular));
    if (file.Get() < 0) {
        throw std::runtime_error("could not read " + path);
    }
    CryptoPP::SHA1 hash;
    std::vector<std::uint8_t> buffer(1 << 16);
    bool givenUp = false;
    // ReadToEnd hands each chunk to the callback, and a false return ends the read; givenUp
    // records that the stop ended it, not a read error.
    const bool read = ZTL::GENERIC::detail::ReadToEnd(
        file.Get(), buffer.data(), buffer.size(), [&](const std::uint8_t* data, std::size_t size) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
                givenUp = true;
                return false;
            }
            hash.Update(data, size);
            return true;
        });
    // Checked before `read`, so a stop is reported as given up whatever ReadToEnd returned for it.
    if (givenUp) {
        throw std::runtime_error("reading " + path + " was given up");
    }
    if (!read) {
        throw std::runtime_error("could not read " + path);
    }
    std::vector<std::uint8_t> digest(CryptoPP::SHA1::DIGESTSIZE);
    hash.Final(digest.data());
    return DigestToHex(digest);
}

}  // namespace

std::string ComputeFileSha1(const std::string& path)
{
    return FileSha1(path, nullptr);
}

// ---- the input file ---------------------------------------------------------------------------------------------

FileSha1Task::FileSha1Task(std::string path) : m_result(m_promise.get_future().share())
{
    // Sets the promise whatever happens; nothing leaves the thread.
    auto compute = [this, path = std::move(path)]() noexcept {
        try {
            m_promise.set_value(FileSha1(path, &m_stop));
        } catch (...) {
            // Kept in its own try because the lambda is noexcept: anything escaping it would
            // terminate the program.
            try {
                m_promise.set_exception(std::current_exception());
            } catch (...) {
            }
        }
    };
    if (platform::AllowedCores() > 1) {
        // No memory for the thread's state ends the conversion (std::bad_alloc passes); a thread the system does
        // not give leaves the digest to this one.
        try {
            // The thread gets its own copy of compute, path included; the return skips the inline
            // run below.
            m_thread = std::thread(compute);
            return;
        } catch (const std::system_error&) {
        }
    }
    // One core, where a thread would only take turns with the conversion, or no thread to be had: the digest is
    // computed here.
    compute();
}

bool FileSha1Task::Known() const
{
    // A zero wait never blocks, so a digest still being computed counts as unknown; get rethrows a
    // stored exception, which also counts as unknown.
    if (m_result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return false;
    }
    try {
        m_result.get();
        return true;
    } catch (...) {
        return false;
    }
}

FileSha1Task::~FileSha1Task()
{
    // The stop makes a running FileSha1 give up before its next chunk, so the join returns soon.
    m_stop.store(true, std::memory_order_relaxed);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

const std::string& InputSha1Of(const ConversionData& data)
{
    return data.inputSha1Task ? data.inputSha1Task->Get() : data.inputSha1;
}

// ---- the written file -------------------------------------------------------------------------------------------

namespace {

// At most 1 MiB is read back from the output file per ReadAt call.
constexpr std::size_t kReadBackBlock = std::size_t{1} << 20;

}  // namespace

WrittenFileSha1::WrittenFileSha1(int descriptor, bool beside)
    : m_descriptor(descriptor), m_hash(std::make_unique<CryptoPP::SHA1>())
{
    // From here on, whether m_worker is joinable selects the mode in Writing and Final.
    if (beside) {
        try {
            m_worker = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
            // Without a thread the bytes are hashed as they are handed over (no memory for one ends the conversion).
        }
    }
}

WrittenFileSha1::~WrittenFileSha1()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void WrittenFileSha1::Written(std::uint64_t end)
{
    {
        const std::lock_guard lock(m_mutex);
        // The mark only moves forward: Written(100) then Written(80) leaves 100 and wakes nobody.
        if (end <= m_written) {
            return;
        }
        m_written = end;
    }
    m_changed.notify_all();
}

void WrittenFileSha1::Writing(std::uint64_t position, const char* bytes, std::size_t size)
{
    // With a worker, this only reports that the bytes before position are in the file; the worker
    // reads them back from there.
    if (m_worker.joinable()) {
        Written(position);
        return;
    }
    // A failure is sticky: later bytes are ignored, and Final rethrows it.
    if (m_failure) {
        return;
    }
    try {
        // The gap from m_hashed to position is read back first, so the hash takes bytes in file
        // order; then the handed bytes are hashed from memory.
        HashUpTo(position);
        HashBytes(position, bytes, size, CurrentRun());
    } catch (...) {
        m_failure = std::current_exception();
    }
}

void WrittenFileSha1::Replace(std::uint64_t position, std::size_t length, std::shared_future<std::string> replacement)
{
    const std::lock_guard lock(m_mutex);
    // Only one placeholder is kept at a time; the lock is needed because the worker copies m_run
    // through CurrentRun.
    m_run = Run{position, length, std::move(replacement)};
}

WrittenFileSha1::Run WrittenFileSha1::CurrentRun()
{
    const std::lock_guard lock(m_mutex);
    return m_run;
}

std::vector<std::uint8_t> WrittenFileSha1::Final(std::uint64_t end)
{
    Written(end);
    if (m_worker.joinable()) {
        std::unique_lock lock(m_mutex);
        // Work notifies both on progress and on failure, so this wait ends either way.
        m_changed.wait(lock, [this, end] { return m_hashed >= end || m_failure; });
    } else if (!m_failure) {
        try {
            HashUpTo(end);
        } catch (...) {
            m_failure = std::current_exception();
        }
    }
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    std::vector<std::uint8_t> digest(CryptoPP::SHA1::DIGESTSIZE);
    m_hash->Final(digest.data());
    return digest;
}

void WrittenFileSha1::HashBytes(std::uint64_t position, const char* bytes, std::size_t size, const Run& run)
{
    const auto update = [this](const char* from, std::size_t count) {
        m_hash->Update(reinterpret_cast<const CryptoPP::byte*>(from), count);
    };
    const std::uint64_t end = position + size;
    const std::uint64_t runEnd = run.position + run.length;
    // Example: a chunk at 100..150 and a placeholder at 120..130 hash bytes 0..20, then text
    // 0..10, then bytes 30..50, which is 50 bytes in all.
    if (run.length > 0 && run.position < end && runEnd > position) {
        // Waits here for the text: beside the writer, the writer goes on meanwhile.
        while (run.text.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) {
                throw std::runtime_error("the digest of the output file was given up");
            }
        }
        const std::string& text = run.text.get();
        // A text of another length would hash a different number of bytes than the file holds at
        // that place.
        if (text.size() != run.length) {
            throw std::runtime_error("the text in place of a placeholder of " + std::to_string(run.length) +
                                     " bytes is " + std::to_string(text.size()) + " bytes long");
        }
        const std::uint64_t from = std::max(position, run.position);
        const std::uint64_t to = std::min(end, runEnd);
        update(bytes, from - position);
        update(text.data() + (from - run.position), to - from);
        update(bytes + (to - position), end - to);
    } else {
        update(bytes, size);
    }
    {
        const std::lock_guard lock(m_mutex);
        // m_hashed is written only here, under the lock that Final's and Work's wait predicates
        // use.
        m_hashed = end;
    }
    m_changed.notify_all();
}

void WrittenFileSha1::HashUpTo(std::uint64_t end)
{
    // One snapshot covers the whole pass, so a Replace made meanwhile counts only from the next
    // pass.
    const Run run = CurrentRun();
    for (std::uint64_t at = m_hashed; at < end;) {
        m_block.resize(kReadBackBlock);
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, m_block.size()));
        const ssize_t got = ZTL::GENERIC::detail::ReadAt(m_descriptor, m_block.data(), wanted, at);
        // Zero bytes means the file ends before the reported end, while a short read just advances
        // `at`. For example, an end of 3,000,000 from 0 reads 1,048,576, then 1,048,576, then
        // 902,848.
        if (got <= 0) {
            throw std::runtime_error(std::string("cannot read back the output file: ") +
                                     (got < 0 ? std::strerror(errno) : "file shorter than written"));
        }
        HashBytes(at, m_block.data(), static_cast<std::size_t>(got), run);
        at += static_cast<std::uint64_t>(got);
    }
}

void WrittenFileSha1::Work() noexcept
{
    for (;;) {
        std::uint64_t end = 0;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || m_written > m_hashed; });
            if (m_stopping) {
                return;
            }
            // m_written is taken once, so writes reported after this point go to the next pass.
            end = m_written;
        }
        try {
            HashUpTo(end);
        } catch (...) {
            {
                const std::lock_guard lock(m_mutex);
                // The failure is stored and announced so that Final's wait ends; the worker then
                // quits.
                m_failure = std::current_exception();
            }
            m_changed.notify_all();
            return;
        }
    }
}

}  // namespace KVRA::MRV
