#pragma once
// SHA-1 digests computed beside a conversion instead of on its thread: the input file's on a thread of its own
// from the moment the conversion knows which file it fingerprints (the choice of the file is the driver's), and
// the written file's by a thread that reads it back block by block behind the writer. Neither thread lets an
// exception escape: a failure is raised where the digest is asked for. With one core to run on, where the threads
// could only take turns with the conversion, both are computed on the conversion's thread.

#include "marovex/ConversionData.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CryptoPP {
class SHA1;
}

namespace KVRA::MRV {

/// The SHA-1 of every byte of a file, computed on a thread of its own from the moment the object is made (on the
/// caller's thread, before the object is made, when the process may run on one core only or the system gives no
/// thread). No memory for the thread's state raises std::bad_alloc: the machine's shortage.
class FileSha1Task {
public:
    explicit FileSha1Task(std::string path);
    /// Stops reading the file, when it is still read, and waits for the thread: a conversion that fails does
    /// not wait for the rest of the file.
    ~FileSha1Task();
    FileSha1Task(const FileSha1Task&) = delete;
    FileSha1Task& operator=(const FileSha1Task&) = delete;

    /// Waits for the digest: 40 lower-case hex digits. A file that could not be read raises std::runtime_error
    /// as ComputeFileSha1 does. Safe from several threads.
    const std::string& Get() const { return m_result.get(); }
    /// The digest as it will be known.
    const std::shared_future<std::string>& Result() const { return m_result; }
    /// True when the digest is known now, without waiting (and the file could be read).
    bool Known() const;

private:
    std::atomic<bool> m_stop{false};
    std::promise<std::string> m_promise;
    std::shared_future<std::string> m_result;
    std::thread m_thread;
};

/// The SHA-1 of the input file as the writers write it: from the task computing it, else the text the driver
/// set (ConversionData::inputSha1).
const std::string& InputSha1Of(const ConversionData& data);

/// The SHA-1 of a file being written, from its first byte, as its writer writes it: beside the writer, on a thread
/// of its own that reads the file back behind it (the writer only says how far the file holds its bytes, and no
/// copy of them is kept); or on the writer's thread (one core to run on, or no thread the system gives), from the bytes
/// as the writer hands them over, reading back only what it never handed over. A run of the bytes may stand for a
/// text known only later (a placeholder written in its place): it is hashed as that text.
class WrittenFileSha1 {
public:
    /// `descriptor`, opened for reading, stays open while the object lives. `beside`: hash on a thread of its own;
    /// no memory for its state raises std::bad_alloc.
    WrittenFileSha1(int descriptor, bool beside);
    /// Stops hashing and waits for the thread.
    ~WrittenFileSha1();
    WrittenFileSha1(const WrittenFileSha1&) = delete;
    WrittenFileSha1& operator=(const WrittenFileSha1&) = delete;

    /// Whether the hash runs on a thread of its own.
    bool Beside() const { return m_worker.joinable(); }
    /// The file holds its bytes up to `end` (counted from its start): they may be hashed.
    void Written(std::uint64_t end);
    /// The `size` bytes at `bytes` go to the file next, at `position`, after all bytes before it: on the writer's
    /// thread they are hashed now (any before them that were never handed over read back from the file first);
    /// beside it, the bytes before `position` are in the file.
    void Writing(std::uint64_t position, const char* bytes, std::size_t size);
    /// The `length` bytes at `position` are hashed as the text `replacement` gives, which must be that long;
    /// they wait for it. Given before the bytes are written; one run at a time.
    void Replace(std::uint64_t position, std::size_t length, std::shared_future<std::string> replacement);
    /// Waits until the bytes up to `end` (all of them written) are hashed: the 20 bytes of the digest. A read
    /// that fails, or a replacement that failed or is not as long as its run, raises its failure here.
    std::vector<std::uint8_t> Final(std::uint64_t end);

private:
    struct Run {
        std::uint64_t position = 0;
        std::size_t length = 0;
        std::shared_future<std::string> text;
    };

    void Work() noexcept;
    /// Hashes the bytes from m_hashed up to `end`, read back from the file; raises a failure.
    void HashUpTo(std::uint64_t end);
    /// Hashes the `size` bytes at `bytes`, the file's bytes at `position` (= m_hashed), the run's text in place
    /// of the bytes it covers, and moves m_hashed past them; raises a failure.
    void HashBytes(std::uint64_t position, const char* bytes, std::size_t size, const Run& run);
    Run CurrentRun();

    int m_descriptor;
    std::unique_ptr<CryptoPP::SHA1> m_hash;
    std::vector<char> m_block;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_written = 0;
    std::uint64_t m_hashed = 0;
    bool m_stopping = false;
    Run m_run;
    std::exception_ptr m_failure;
    std::thread m_worker;
};

}  // namespace KVRA::MRV
