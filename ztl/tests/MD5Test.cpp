/*
 * Checks CMD5 against the standard test messages. It shows that feeding bytes in pieces, or
 * reading the digest in between, gives the digest of the whole. It also checks CFileDigest, which
 * adds the contents of files to one digest and leaves it unchanged when a file cannot be read. Hex
 * prints a digest and Md5Hex hashes a string in one call, serving as the reference for the other
 * tests.
 */
#include "testsupport/TempDir.h"
#include "ztl/MD5.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace md5_test {

using namespace KVRA::ZTL::GENERIC;
namespace fs = std::filesystem;

namespace {

std::string Hex(const CMD5::Digest& digest) {
    std::string text;
    // Holds two hex digits plus the terminating null.
    char two[3];
    for (std::uint8_t byte : digest) {
        std::snprintf(two, sizeof two, "%02x", byte);
        text += two;
    }
    return text;
}

std::string Md5Hex(const std::string& message) {
    CMD5 md5;
    md5.Update(message.data(), message.size());
    return Hex(md5.GetDigestBytes());
}

using TempDir = testsupport::TempDir;

// Eighty characters: "1234567890" eight times.
const std::string kDigits = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

}  // namespace

TEST(MD5, MatchesTheReferenceTestSuite) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {kDigits, "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [message, expected] : cases) {
        EXPECT_EQ(Md5Hex(message), expected) << '"' << message << '"';
    }
}

TEST(MD5, PiecewiseAdditionGivesTheDigestOfTheWhole) {
    const std::string whole = kDigits + kDigits;  // 160 bytes: chunks cross block boundaries
    // The chunk sizes sit around the 64-byte block and the 56-byte point where the length field
    // must start, so pieces end just before, at and just after block edges.
    for (std::size_t chunk : {1u, 2u, 7u, 55u, 56u, 63u, 64u, 65u, 127u}) {
        CMD5 md5;
        for (std::size_t at = 0; at < whole.size(); at += chunk) {
            md5.Update(whole.data() + at, std::min(chunk, whole.size() - at));
            (void)md5.GetDigestBytes();  // asking in between changes nothing
        }
        // An empty update with a null pointer changes nothing.
        md5.Update(nullptr, 0);
        EXPECT_EQ(Hex(md5.GetDigestBytes()), Md5Hex(whole)) << "chunks of " << chunk;
    }

    CMD5 md5;
    md5.Update("ab", 2);
    EXPECT_EQ(Hex(md5.GetDigestBytes()), Md5Hex("ab"));
    // Adding bytes after a digest was read continues the message: "ab" then "c" gives the digest
    // of "abc".
    md5.Update(std::vector<std::uint8_t>{'c'});
    EXPECT_EQ(Hex(md5.GetDigestBytes()), "900150983cd24fb0d6963f7d28e17f72");
    // Reset returns to the digest of the empty message.
    md5.Reset();
    EXPECT_EQ(Hex(md5.GetDigestBytes()), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5, DigestBufferAndMatches) {
    CMD5 md5;
    md5.Update(CBinary(std::string("ab")));
    // An empty CBinary adds nothing.
    md5.Update(CBinary());
    md5.Update(CBinary(std::string("c")));
    const CBinary digest = md5.GetDigest();
    ASSERT_EQ(digest.GetLength(), 16u);
    EXPECT_EQ(digest.GetBuffer()[0], 0x90);
    EXPECT_EQ(digest.GetBuffer()[15], 0x72);
    EXPECT_TRUE(md5.Matches(digest));

    std::vector<std::uint8_t> bytes = digest.GetBuffer();
    bytes.pop_back();
    // Matches needs equal length as well as equal bytes.
    EXPECT_FALSE(md5.Matches(CBinary(bytes))) << "15 bytes";
    bytes.push_back(0x73);
    EXPECT_FALSE(md5.Matches(CBinary(bytes))) << "last byte differs";
}

TEST(FileDigest, DigestsFileContents) {
    const TempDir dir;
    const fs::path empty = dir.Write("empty.bin", "");
    const std::string big(200000, 'x');
    const fs::path first = dir.Write("first.bin", big);
    const fs::path second = dir.Write("second.bin", "abc");

    CFileDigest none;
    ASSERT_TRUE(none.AddFile(empty.string()));
    EXPECT_EQ(Hex(none.GetDigestBytes()), "d41d8cd98f00b204e9800998ecf8427e");
    CGuid guid;
    // The 16 digest bytes are loaded in the identifier's stored layout. So the first four, d4 1d
    // 8c d9, read as Data1 d98c1dd4, and the next two pairs are likewise reversed.
    none.GetDigest(guid);
    EXPECT_EQ(guid.ToString(), "d98c1dd4-008f-04b2-e980-0998ecf8427e");

    CFileDigest both;
    ASSERT_TRUE(both.AddFile(first.string()));
    EXPECT_EQ(Hex(both.GetDigestBytes()), Md5Hex(big));
    // A second file continues the same digest, giving the digest of both contents joined.
    ASSERT_TRUE(both.AddFile(second.string()));
    EXPECT_EQ(Hex(both.GetDigestBytes()), Md5Hex(big + "abc"));
}

TEST(FileDigest, UnreadableFileFailsAndLeavesTheDigestUnchanged) {
    const TempDir dir;
    const fs::path content = dir.Write("content.bin", "abc");
    const std::string unreadable[] = {
        (dir.Path() / "missing.bin").string(),
        dir.Path().string(),  // a directory
        "/proc/self/mem",     // opens, but the first read fails
    };
    for (const std::string& path : unreadable) {
        CFileDigest digest;
        ASSERT_TRUE(digest.AddFile(content.string()));
        EXPECT_FALSE(digest.AddFile(path)) << path;
        // The failed file leaves the digest of "abc" from the first file untouched.
        EXPECT_EQ(Hex(digest.GetDigestBytes()), "900150983cd24fb0d6963f7d28e17f72") << path;
    }
}

}  // namespace md5_test
