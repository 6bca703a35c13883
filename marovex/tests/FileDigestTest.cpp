// The SHA-1 digests computed beside a conversion: a file's on a thread of its own, and that of a file being written,
// read back behind its writer or taken from the bytes it hands over, a run of which stands for a text known later;
// with one core to run on, both on the caller's thread.

#include "ConverterTestSupport.h"

#include "marovex/ConversionDriver.h"
#include "marovex/FileDigest.h"
#include "marovex/WriterCommon.h"
#include "testsupport/Affinity.h"

#include <gtest/gtest.h>

#include <cryptopp/sha.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace KVRA::MRV {
namespace file_digest_test {

std::string Sha1HexOf(const std::string& bytes)
{
    std::vector<std::uint8_t> digest(CryptoPP::SHA1::DIGESTSIZE);
    CryptoPP::SHA1().CalculateDigest(digest.data(), reinterpret_cast<const CryptoPP::byte*>(bytes.data()),
                                     bytes.size());
    return DigestToHex(digest);
}

/// How the hash learns of the bytes written.
enum class Told {
    Blocks,   ///< each block handed over before it is written, as the writer's tap does
    Lengths,  ///< only how far the file holds its bytes: all of them read back
};

/// A file written block by block, the hash told after each block.
class WrittenFile {
public:
    explicit WrittenFile(const std::string& path)
        : m_descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
    {
    }
    ~WrittenFile() { ::close(m_descriptor); }
    WrittenFile(const WrittenFile&) = delete;
    WrittenFile& operator=(const WrittenFile&) = delete;

    int Descriptor() const { return m_descriptor; }

    /// Writes `bytes` in blocks of `block` bytes, telling `hash` of each as `told` says; the digest as text.
    std::string WriteAndHash(WrittenFileSha1& hash, const std::string& bytes, std::size_t block, Told told)
    {
        for (std::size_t at = 0; at < bytes.size(); at += block) {
            const std::size_t size = std::min(block, bytes.size() - at);
            if (told == Told::Blocks) {
                hash.Writing(at, bytes.data() + at, size);
            }
            EXPECT_EQ(::write(m_descriptor, bytes.data() + at, size), static_cast<ssize_t>(size));
            if (told == Told::Lengths) {
                hash.Written(at + size);
            }
        }
        return DigestToHex(hash.Final(bytes.size()));
    }

private:
    int m_descriptor;
};

TEST(FileDigestTest, Sha1OfFileBytes)
{
    TEST::TempDir dir;
    EXPECT_EQ(ComputeFileSha1(dir.Write("abc", "abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(ComputeFileSha1(dir.Write("empty", "")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_THROW(ComputeFileSha1(dir.File("missing")), std::runtime_error);
}

TEST(FileDigestTest, AFileIsHashedOnAThreadOfItsOwn)
{
    TEST::TempDir dir;
    const std::string bytes = std::string(200000, 'a') + "the end";
    const std::string path = dir.Write("input", bytes);
    FileSha1Task task(path);
    EXPECT_EQ(task.Get(), Sha1HexOf(bytes));
    EXPECT_EQ(task.Get(), ComputeFileSha1(path));

    // A file that cannot be read fails where the digest is asked for, as ComputeFileSha1 does.
    FileSha1Task missing(dir.File("missing"));
    try {
        missing.Get();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "could not read " + dir.File("missing"));
    }
    // A task nobody asks (a conversion that failed before its writer) ends without a word.
    { FileSha1Task unasked(path); }

    // With one core to run on, where a thread would only take turns with the conversion, the digest is computed
    // before the task is made.
    const testsupport::Affinity affinity;
    ASSERT_TRUE(affinity.Narrow(1));
    const FileSha1Task single(path);
    EXPECT_TRUE(single.Known());
    EXPECT_EQ(single.Get(), Sha1HexOf(bytes));
    EXPECT_FALSE(FileSha1Task(dir.File("missing")).Known());
}

TEST(FileDigestTest, AFileBeingWrittenGivesTheDigestOfItsBytes)
{
    TEST::TempDir dir;
    std::string bytes;
    for (int i = 0; i < 400000; ++i) {
        bytes += std::to_string(i);
    }
    // Beside the writer and on its thread; blocks handed over, or only their lengths told (the file read back);
    // blocks of a few bytes, and blocks larger than those the file is read back in.
    for (const bool beside : {true, false}) {
        for (const Told told : {Told::Blocks, Told::Lengths}) {
            for (const std::size_t block : {std::size_t{7}, std::size_t{4096}, std::size_t{3} << 20}) {
                SCOPED_TRACE(std::string(beside ? "beside" : "on the writer's thread") +
                             (told == Told::Blocks ? ", blocks handed over, " : ", lengths told, ") +
                             std::to_string(block));
                const std::string written = block < 1000 ? bytes.substr(0, 20000) : bytes;
                WrittenFile file(dir.File("out"));
                WrittenFileSha1 hash(file.Descriptor(), beside);
                EXPECT_EQ(hash.Beside(), beside);
                EXPECT_EQ(file.WriteAndHash(hash, written, block, told), Sha1HexOf(written));
            }
        }
        WrittenFile empty(dir.File("empty"));
        WrittenFileSha1 nothing(empty.Descriptor(), beside);
        EXPECT_EQ(DigestToHex(nothing.Final(0)), Sha1HexOf(""));

        // A file that does not hold what it was said to: the failure comes with the digest.
        WrittenFileSha1 beyond(empty.Descriptor(), beside);
        EXPECT_THROW(beyond.Final(10), std::runtime_error);
    }

    // Bytes written before the first block handed over (the line before a document) are read back.
    WrittenFile file(dir.File("out"));
    const std::string first = "<?xml version=\"1.0\"?>\r\n";
    ASSERT_EQ(::write(file.Descriptor(), first.data(), first.size()), static_cast<ssize_t>(first.size()));
    for (const bool beside : {true, false}) {
        WrittenFileSha1 hash(file.Descriptor(), beside);
        const std::string block = "<mzXML>";
        hash.Writing(first.size(), block.data(), block.size());
        ASSERT_EQ(::pwrite(file.Descriptor(), block.data(), block.size(), static_cast<off_t>(first.size())),
                  static_cast<ssize_t>(block.size()));
        EXPECT_EQ(DigestToHex(hash.Final(first.size() + block.size())), Sha1HexOf(first + block));
    }
}

TEST(FileDigestTest, ARunOfThePlaceholderIsHashedAsTheTextGivenLater)
{
    TEST::TempDir dir;
    const std::string text = "0123456789abcdef0123456789abcdef01234567";
    const std::string placeholder(text.size(), '0');
    const std::string before = "<parentFile fileSha1=\"";
    const std::string after = "\"/>\r\n" + std::string(3000000, 's');
    const std::string written = before + placeholder + after;
    const std::string meant = before + text + after;

    // The run starts, lies inside, and ends in different blocks (of a short file; and of a file longer than the
    // blocks it is read back in); the text is given before, or while the file is written.
    // Beside the writer, where the blocks wait for the text given late (the hash holds a few of them and reads
    // the others back), and on the writer's thread.
    for (const bool beside : {true, false}) {
        for (const Told told : {Told::Blocks, Told::Lengths}) {
            for (const std::size_t block : {std::size_t{5}, std::size_t{30}, std::size_t{4096}, std::size_t{1} << 20}) {
                const std::size_t length = block < 1000 ? 2000 : written.size();
                for (const bool late : {false, true}) {
                    SCOPED_TRACE(std::string(beside ? "beside, " : "on the writer's thread, ") +
                                 (told == Told::Blocks ? "blocks handed over, " : "lengths told, ") +
                                 std::to_string(block) + (late ? ", text given late" : ""));
                    std::promise<std::string> promise;
                    WrittenFile file(dir.File("out"));
                    WrittenFileSha1 hash(file.Descriptor(), beside);
                    hash.Replace(before.size(), placeholder.size(), promise.get_future().share());
                    if (!late) {
                        promise.set_value(text);
                    }
                    std::thread giveLate;
                    if (late) {
                        giveLate = std::thread([&promise, &text] {
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                            promise.set_value(text);
                        });
                    }
                    EXPECT_EQ(file.WriteAndHash(hash, written.substr(0, length), block, told),
                              Sha1HexOf(meant.substr(0, length)));
                    if (giveLate.joinable()) {
                        giveLate.join();
                    }
                }
            }
        }
    }

    // A text that failed, or is not as long as the run, fails the digest.
    for (const bool beside : {true, false}) {
        for (const bool failed : {true, false}) {
            SCOPED_TRACE(std::string(beside ? "beside, " : "on the writer's thread, ") +
                         (failed ? "failed" : "too short"));
            std::promise<std::string> promise;
            WrittenFile file(dir.File("out"));
            WrittenFileSha1 hash(file.Descriptor(), beside);
            hash.Replace(before.size(), placeholder.size(), promise.get_future().share());
            if (failed) {
                promise.set_exception(std::make_exception_ptr(std::runtime_error("could not read input")));
            } else {
                promise.set_value("0123");
            }
            EXPECT_THROW(file.WriteAndHash(hash, written, 4096, Told::Blocks), std::runtime_error);
        }
    }

    // Given up with the text not known yet (a conversion that failed): the object ends without waiting for it.
    std::promise<std::string> never;
    WrittenFile file(dir.File("out"));
    {
        WrittenFileSha1 hash(file.Descriptor(), true);
        hash.Replace(before.size(), placeholder.size(), never.get_future().share());
        ASSERT_EQ(::write(file.Descriptor(), written.data(), written.size()), static_cast<ssize_t>(written.size()));
        hash.Written(written.size());
    }
}

}  // namespace file_digest_test
}  // namespace KVRA::MRV
