// The SHA-1 digests computed beside a conversion: a file's on a thread of its own, and that of a file being written,
// read back behind its writer, a run of which stands for a text known later.

#include "ConverterTestSupport.h"

#include "marovex/ConversionDriver.h"
#include "marovex/FileDigest.h"
#include "marovex/WriterCommon.h"

#include <gtest/gtest.h>

#include <cryptopp/sha.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

/// A file written block by block, the hash told after each block, as the writer's tap tells it.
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

    /// Writes `bytes` in blocks of `block` bytes, telling `hash` how far the file holds them; the digest as text.
    std::string WriteAndHash(WrittenFileSha1& hash, const std::string& bytes, std::size_t block)
    {
        for (std::size_t at = 0; at < bytes.size(); at += block) {
            const std::size_t size = std::min(block, bytes.size() - at);
            EXPECT_EQ(::write(m_descriptor, bytes.data() + at, size), static_cast<ssize_t>(size));
            hash.Written(at + size);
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
}

TEST(FileDigestTest, AFileReadBackBehindItsWriterGivesTheDigestOfItsBytes)
{
    TEST::TempDir dir;
    std::string bytes;
    for (int i = 0; i < 400000; ++i) {
        bytes += std::to_string(i);
    }
    // Blocks of a few bytes, and blocks larger than those the file is read back in.
    for (const std::size_t block : {std::size_t{7}, std::size_t{4096}, std::size_t{3} << 20}) {
        SCOPED_TRACE(block);
        const std::string written = block < 1000 ? bytes.substr(0, 20000) : bytes;
        WrittenFile file(dir.File("out"));
        WrittenFileSha1 hash(file.Descriptor());
        EXPECT_EQ(file.WriteAndHash(hash, written, block), Sha1HexOf(written));
    }
    WrittenFile empty(dir.File("empty"));
    WrittenFileSha1 nothing(empty.Descriptor());
    EXPECT_EQ(DigestToHex(nothing.Final(0)), Sha1HexOf(""));

    // A file that does not hold what it was said to: the failure comes with the digest.
    WrittenFileSha1 beyond(empty.Descriptor());
    EXPECT_THROW(beyond.Final(10), std::runtime_error);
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
    for (const std::size_t block : {std::size_t{5}, std::size_t{30}, std::size_t{1} << 20}) {
        const std::size_t length = block < 1000 ? 2000 : written.size();
        for (const bool late : {false, true}) {
            SCOPED_TRACE(std::to_string(block) + (late ? ", text given late" : ""));
            std::promise<std::string> promise;
            WrittenFile file(dir.File("out"));
            WrittenFileSha1 hash(file.Descriptor());
            hash.Replace(before.size(), placeholder.size(), promise.get_future().share());
            if (!late) {
                promise.set_value(text);
            }
            std::thread giveLate;
            if (late) {
                giveLate = std::thread([&promise, &text] { promise.set_value(text); });
            }
            EXPECT_EQ(file.WriteAndHash(hash, written.substr(0, length), block), Sha1HexOf(meant.substr(0, length)));
            if (giveLate.joinable()) {
                giveLate.join();
            }
        }
    }

    // A text that failed, or is not as long as the run, fails the digest.
    for (const bool failed : {true, false}) {
        SCOPED_TRACE(failed ? "failed" : "too short");
        std::promise<std::string> promise;
        WrittenFile file(dir.File("out"));
        WrittenFileSha1 hash(file.Descriptor());
        hash.Replace(before.size(), placeholder.size(), promise.get_future().share());
        if (failed) {
            promise.set_exception(std::make_exception_ptr(std::runtime_error("could not read input")));
        } else {
            promise.set_value("0123");
        }
        EXPECT_THROW(file.WriteAndHash(hash, written, 4096), std::runtime_error);
    }

    // Given up with the text not known yet (a conversion that failed): the object ends without waiting for it.
    std::promise<std::string> never;
    WrittenFile file(dir.File("out"));
    {
        WrittenFileSha1 hash(file.Descriptor());
        hash.Replace(before.size(), placeholder.size(), never.get_future().share());
        ASSERT_EQ(::write(file.Descriptor(), written.data(), written.size()), static_cast<ssize_t>(written.size()));
        hash.Written(written.size());
    }
}

}  // namespace file_digest_test
}  // namespace KVRA::MRV
