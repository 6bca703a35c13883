/*
 * Tests creating, opening, checking and repairing the tqf side files: the index, quick-info and
 * extension files. CAcquisitionWritableFile creates a file with its opening records, and writes
 * its file end when destroyed or when asked to. CAcquisitionReadableFile opens a file, checks its
 * opening records and GUID, and stops after them at byte 152. A file without its file end is
 * copied aside as .corrupt and rewritten to its intact entries plus a file end, under a .lock file
 * and through a .repair copy. It is left alone while a writer may still append or when the caller
 * asks for it as it stands. Waits go through ScopedSeams, which counts sleeps and can act at a
 * given sleep in place of another process.
 */
#include "tqflib/AcquisitionReadableFile.h"
#include "tqflib/AcquisitionWritableFile.h"

#include "TqfTestSupport.h"
#include "qadodef/QADOException.h"
#include "testsupport/FailingAllocation.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "testsupport/Unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace side_file_test {

using namespace tqftest;
using KVRA::ZTL::GENERIC::CGuid;
using testsupport::TempDir;

namespace {

// The GUID written into each side file the tests make; GUIDs read back are compared with it.
const CGuid kGuid("00112233-4455-6677-8899-aabbccddeeff");

// Wraps a payload in three 32-bit words before it (12, a tag, and the total length, the payload
// plus the two 12-byte frames) and three after it (12, another tag, and the payload's CRC). For
// example, a 28-byte header framed this way is 52 bytes.
std::string Framed(const std::string& payload)
{
    return U32(12) + U32(0xBFA05001u) + U32(static_cast<std::uint32_t>(payload.size() + 24)) + payload + U32(12) +
           U32(0xBFA05002u) + U32(ReferenceCrc(payload));
}

// The twelve bytes that close a complete side file.
const std::string kFileEnd = U32(12) + U32(0xBFA05003u) + U32(0);

// Opens the index file of `directory`; the open code, or the code of what it raised.
int OpenIndex(const std::string& directory, CAcquisitionReadableFile& file)
{
    return file.Open(directory, "analysis.tqf_idx");
}

// Opens with a reader of its own, which is discarded afterwards.
int OpenIndex(const std::string& directory)
{
    CAcquisitionReadableFile file(SideFileKind::Index);
    return OpenIndex(directory, file);
}

}  // namespace

TEST(TqfWritableSideFile, FreshSideFilesAreTheGolden152Bytes)
{
    // The 152 opening bytes, in hex, that both kinds share. The two holes take the bytes that
    // differ by kind: the type and the crc of each case.
    const std::string opening =
        "0c0000000150a0bf340000001c000000%%70a0bf0500a0bf9800000000000000"
        "00000000000000000c0000000250a0bf%%%%%%%%0c0000000150a0bf64000000"
        "4c0000000140a0bf5141444f362e302e302e3133000000000000000000000000"
        "0000000000000000000000000000000000000000000000003322110055447766"
        "8899aabbccddeeff010101010c0000000250a0bf026e7eae";
    struct Case {
        SideFileKind kind;
        const char* name;
        const char* type;
        const char* crc;
    };
    for (const Case& c : {Case{SideFileKind::Index, "analysis.tqf_idx", "01", "2680f522"},
                          Case{SideFileKind::QuickInfo, "analysis.tqf_xtr", "03", "42bbaa8f"}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        {
            // While the writer lives, the file holds only its opening records and no file end.
            CAcquisitionWritableFile writer(c.kind);
            writer.Create(dir.Path().string(), c.name, kGuid);
            EXPECT_EQ(152u, GetFileLength(writer.GetFile()));
            std::string expected = opening;
            expected.replace(expected.find("%%"), 2, c.type);
            expected.replace(expected.find("%%%%%%%%"), 8, c.crc);
            EXPECT_EQ(expected, Hex(ReadAll(dir.File(c.name))));
        }
        // Closed: the file end follows, and a reader finds the GUID.
        const std::string bytes = ReadAll(dir.File(c.name));
        // Once destroyed, the writer has appended the twelve-byte file end: 152 + 12 = 164.
        ASSERT_EQ(164u, bytes.size());
        EXPECT_EQ(Hex(kFileEnd), Hex(bytes.substr(152)));
        CAcquisitionReadableFile reader(c.kind);
        EXPECT_EQ(0, reader.Open(dir.Path().string(), c.name));
        EXPECT_EQ(kGuid, reader.GetGuid());
        // The reader stops after the opening records at 152, where the twelve bytes left are the
        // file end.
        EXPECT_EQ(152u, GetFilePosition(reader.GetFile()));
        EXPECT_TRUE(reader.IsAtFileEnd());
    }
}

TEST(TqfWritableSideFile, CreateNeverOverwritesAnExistingFile)
{
    TempDir dir;
    const std::string path = dir.Write("analysis.tqf_idx", "keep me");
    CAcquisitionWritableFile writer(SideFileKind::Index);
    try {
        // An existing file at the path makes Create throw 125 and leaves its bytes untouched.
        writer.Create(dir.Path().string(), "analysis.tqf_idx", kGuid);
        FAIL() << "no exception";
    } catch (const CQADOFileException& e) {
        EXPECT_EQ(125, e.GetCode());
    }
    EXPECT_EQ("keep me", ReadAll(path));
}

TEST(TqfWritableSideFile, TooLittleDiskSpaceEndsTheFileThenRaises)
{
    TempDir dir;
    ScopedSeams seams;
    // Every query gives the same figures, so only the requested amount changes between the two
    // checks.
    SetDiskSpaceQuery([&](const std::string&, DiskSpaceInfo& info) {
        info = {1000500, 2000000, 1000500};
        return true;
    });
    CapturedLog log;
    CAcquisitionWritableFile writer(SideFileKind::Index);
    writer.Create(dir.Path().string(), "analysis.tqf_idx", kGuid);
    EXPECT_NO_THROW(writer.EnsureDiskSpace(500));
    try {
        // 501 fails where 500 passed. The message gives 1000501 required against 1000500
        // available, so 1000000 is added to each request.
        writer.EnsureDiskSpace(501);
        FAIL() << "no exception";
    } catch (const CQADOFileException& e) {
        EXPECT_EQ(121, e.GetCode());
        EXPECT_EQ(0u, e.GetMessage().find("DiskSizeCheck required: 1000501  vs available: 1000500"));
        EXPECT_EQ(dir.Path().string(), e.GetFileName());
    }
    // Before throwing, the writer has written its file end: 152 opening bytes plus 12.
    EXPECT_EQ(164u, GetFileLength(writer.GetFile()));
    // A failing query has its own code, 127, instead of a size refusal.
    SetDiskSpaceQuery([&](const std::string&, DiskSpaceInfo&) { return false; });
    try {
        writer.EnsureDiskSpace(1);
        FAIL() << "no exception";
    } catch (const CQADOFileException& e) {
        EXPECT_EQ(127, e.GetCode());
        EXPECT_EQ("GetDiskFreeSpaceEx failed", e.GetMessage());
    }
}

TEST(TqfReadableSideFile, LeadingRecordsStillMissingTimeOut)
{
    TempDir dir;
    const std::string root = dir.Path().string();
    WriteIndexFile(root, 0, kGuid);
    const std::string complete = ReadAll(dir.File("analysis.tqf_idx"));
    // Only the first 30 bytes of a complete index remain, so the opening records are cut.
    const std::string path = dir.Write("analysis.tqf_idx", complete.substr(0, 30));

    // A writer holds the file: 1537 after twenty waits of 200 ms.
    {
        CFileAccessLOWSTDIO holder;
        ASSERT_TRUE(holder.Open(path, CFileAccessLOWSTDIO::ReadWrite));
        ASSERT_TRUE(HoldWriterLock(holder));
        ScopedSeams seams;
        try {
            OpenIndex(root);
            FAIL() << "no exception";
        } catch (const CQADOContentException& e) {
            EXPECT_EQ(1537, e.GetCode());
            EXPECT_EQ(path + " : reading time out", e.GetMessage());
        }
        EXPECT_EQ(20, seams.sleeps);
        EXPECT_EQ(4000, seams.sleptMilliseconds);
    }
    // Nobody writes it any more: 164 naming the file.
    {
        ScopedSeams seams;
        try {
            OpenIndex(root);
            FAIL() << "no exception";
        } catch (const CQADOContentException& e) {
            EXPECT_EQ(164, e.GetCode());
            EXPECT_EQ(path + " : incomplete or damaged opening records", e.GetMessage());
        }
    }
    // A writer completes the file while the reader waits.
    {
        // At the third sleep another thread writes the whole file. The reader's next try succeeds,
        // so exactly three sleeps are counted.
        ScopedSeams seams([&](int call) {
            if (call == 3) {
                std::thread writer([&] { WriteAll(path, complete); });
                writer.join();
            }
        });
        CAcquisitionReadableFile file(SideFileKind::Index);
        EXPECT_EQ(0, OpenIndex(root, file));
        EXPECT_EQ(3, seams.sleeps);
        EXPECT_EQ(kGuid, file.GetGuid());
    }
}

TEST(TqfReadableSideFile, AnotherFormatVersionIsRefused)
{
    TempDir dir;
    const std::string path = WriteIndexFile(dir.Path().string(), 1);
    std::string bytes = ReadAll(path);
    // Bytes 12 to 40 are the payload of the first record: the 28 bytes after its 12-byte opening
    // frame.
    std::string header = bytes.substr(12, 28);
    // Bytes 8 to 12 of the header take another version. Reframing recomputes the CRC, so only the
    // version is wrong, and the 52 framed bytes (12 + 28 + 12) replace the first record.
    header.replace(8, 4, U32(0xBFA00006u));
    bytes.replace(0, 52, Framed(header));
    WriteAll(path, bytes);
    try {
        OpenIndex(dir.Path().string());
        FAIL() << "no exception";
    } catch (const CQADOVersionException& e) {
        EXPECT_EQ(304, e.GetCode());
        // The expected version is printed signed and the found one unsigned; GetFirstVersion
        // answers the found one as a signed value.
        EXPECT_EQ(path + " is of another format version (expected version : -1080033275 got : 3214934022)",
                  e.GetMessage());
        EXPECT_EQ(static_cast<std::int32_t>(0xBFA00006u), e.GetFirstVersion());
    }
}

TEST(TqfReadableSideFile, OpenCodesOfThePathCheck)
{
    TempDir dir;
    // Neither a folder without the index nor a missing folder opens (120); an index that is a
    // folder gives 123.
    EXPECT_EQ(120, OpenIndex(dir.Path().string()));
    EXPECT_EQ(120, OpenIndex(dir.File("missing")));
    std::filesystem::create_directories(dir.Path() / "analysis.tqf_idx");
    EXPECT_EQ(123, OpenIndex(dir.Path().string()));
    try {
        // The constructor that takes a name opens at once and throws on failure instead of
        // returning a code.
        CAcquisitionReadableFile extension(dir.Path().string(), "extension.tqf");
        FAIL() << "no exception";
    } catch (const CQADOFileException& e) {
        EXPECT_EQ(120, e.GetCode());
        EXPECT_EQ("opening " + dir.File("extension.tqf") + " for reading failed", e.GetMessage());
    }
}

TEST(TqfReadableSideFile, AFileBeingWrittenIsNeitherCheckedNorRepaired)
{
    TempDir dir;
    CapturedLog log;
    CAcquisitionWritableFile writer(SideFileKind::Index);
    // The writer stays open, so the file lacks its file end, yet the reader neither copies it
    // aside nor warns.
    writer.Create(dir.Path().string(), "analysis.tqf_idx", kGuid);
    CAcquisitionReadableFile file(SideFileKind::Index);
    EXPECT_EQ(0, OpenIndex(dir.Path().string(), file));
    EXPECT_EQ(152u, GetFilePosition(file.GetFile()));
    EXPECT_FALSE(std::filesystem::exists(dir.File("analysis.tqf_idx.corrupt")));
    EXPECT_EQ(0, log.Count("missing file end identifier", kQADOLogWarning));
}

TEST(TqfRepair, AFileWithoutItsEndIsCutToItsLastCompleteEntry)
{
    struct Case {
        const char* name;
        int entries;        // entries written
        int damage;         // 0 none, 1 flip a bit in the last entry, 2 cut the last entry short
        int entriesKept;
    };
    for (const Case& c : {Case{"complete entries", 3, 0, 3}, Case{"CRC-bad last entry", 3, 1, 2},
                          Case{"last entry cut short", 3, 2, 2}, Case{"no entries", 0, 0, 0}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CapturedLog log;
        const std::string path = WriteIndexFile(dir.Path().string(), c.entries, kGuid);
        std::string damaged = ReadAll(path);
        // Dropping the last 12 bytes removes the file end.
        damaged.resize(damaged.size() - 12);
        if (c.damage == 1) {
            // 20 bytes before the new end lies inside the last 48-byte entry, before its 12-byte
            // closing frame, so that entry's CRC no longer matches.
            damaged[damaged.size() - 20] ^= 0x01;
        } else if (c.damage == 2) {
            // Five bytes fewer leave the last entry incomplete.
            damaged.resize(damaged.size() - 5);
        }
        WriteAll(path, damaged);

        CAcquisitionReadableFile file(SideFileKind::Index);
        EXPECT_EQ(0, OpenIndex(dir.Path().string(), file));
        EXPECT_EQ(152u, GetFilePosition(file.GetFile()));
        EXPECT_EQ(1, log.Count(path + " : missing file end identifier", kQADOLogWarning));
        EXPECT_EQ(1, log.Count(path + ".corrupt", kQADOLogWarning));
        // The damaged bytes are kept as .corrupt exactly as they were before the repair.
        EXPECT_EQ(damaged, ReadAll(path + ".corrupt"));
        // 152 opening bytes, a 42-byte head record and 48 bytes per kept entry; the CRC-bad case
        // keeps 152 + 42 + 96 = 290.
        const std::size_t kept = 152 + 42 + static_cast<std::size_t>(c.entriesKept) * 48;
        const std::string repaired = ReadAll(path);
        // The repaired file is that prefix of the damaged bytes followed by a twelve-byte file
        // end.
        EXPECT_EQ(Hex(damaged.substr(0, kept) + Unhex("0c0000000350a0bf00000000")), Hex(repaired));
        // No .repair copy remains once the repair is done.
        EXPECT_FALSE(std::filesystem::exists(path + ".repair"));
    }
}

TEST(TqfRepair, TheExtensionFileIsCopiedAsideButNotCut)
{
    TempDir dir;
    CapturedLog log;
    const std::string path = dir.File("extension.tqf");
    {
        CFileAccessLOWSTDIO file;
        ASSERT_TRUE(file.Open(path, CFileAccessLOWSTDIO::ReadWriteCreate));
        CrcBufferAccess scratch;
        SideFileHeader header;
        // A 28-byte header whose first record starts at 152. The header record, one anonymous
        // record and 13 bytes that frame nothing follow it, with no file end.
        header.size = 28;
        header.tag = MakeTag(kTypeExtensionFileHeader);
        header.firstRecord = 152;
        const auto headerBytes = header.Encode();
        WriteFramedRecord(file, scratch, headerBytes.data(), headerBytes.size());
        const auto record = MakeHeaderRecord(kGuid);
        WriteFramedRecord(file, scratch, record.data(), record.size());
        const std::string anonymous = U32(12) + U32(MakeTag(kTypeAnonymousData)) + "abcd";
        WriteFramedRecord(file, scratch, anonymous.data(), anonymous.size());
        const std::string garbage = "half a record";
        WriteFileAll(file, garbage.data(), garbage.size());
    }
    const std::string before = ReadAll(path);
    // The name differs in case from the file written above, yet the GUID and the .corrupt copy
    // below show that file was the one opened.
    CAcquisitionReadableFile extension(dir.Path().string(), "Extension.TQF");
    EXPECT_EQ(kGuid, extension.GetGuid());
    EXPECT_EQ(152u, GetFilePosition(extension.GetFile()));
    // Unlike the index, the extension file is copied to .corrupt but not cut: its own bytes stay
    // as they were.
    EXPECT_EQ(before, ReadAll(path));
    EXPECT_EQ(before, ReadAll(path + ".corrupt"));
    EXPECT_EQ(1, log.Count("missing file end identifier", kQADOLogWarning));
}

TEST(TqfRepair, APlantedRepairLinkIsReplacedNotFollowed)
{
    TempDir dir;
    TempDir outside;
    const std::string target = outside.Write("victim", "outside the analysis");
    const std::string path = WriteIndexFile(dir.Path().string(), 2, kGuid);
    std::string damaged = ReadAll(path);
    damaged.resize(damaged.size() - 12);
    WriteAll(path, damaged);
    // Both names beside the index are links to a file outside the analysis folder.
    ASSERT_EQ(0, ::symlink(target.c_str(), (path + ".repair").c_str()));
    ASSERT_EQ(0, ::symlink(target.c_str(), (path + ".corrupt").c_str()));

    EXPECT_EQ(0, OpenIndex(dir.Path().string()));
    // The target keeps its text, so neither link was written through.
    EXPECT_EQ("outside the analysis", ReadAll(target));
    // The planted ".corrupt" link is neither followed nor replaced; the damaged file is kept beside it.
    EXPECT_TRUE(std::filesystem::is_symlink(path + ".corrupt"));
    // The damaged bytes go to the next free name, .corrupt.1.
    EXPECT_EQ(damaged, ReadAll(path + ".corrupt.1"));
    // The index itself is repaired and gains its twelve-byte file end.
    EXPECT_EQ(damaged.size() + 12, ReadAll(path).size());
}

namespace tqf_repair_tests {

// The index file of `directory` (replaced when there is one) with `entries` entries and without its file-end
// record; its bytes.
std::string WriteDamagedIndexFile(const std::string& directory, int entries)
{
    // Removing first lets WriteIndexFile make the file anew when a test calls this twice in one
    // folder.
    std::filesystem::remove(directory + "/analysis.tqf_idx");
    const std::string path = WriteIndexFile(directory, entries, kGuid);
    std::string damaged = ReadAll(path);
    damaged.resize(damaged.size() - 12);
    WriteAll(path, damaged);
    return damaged;
}

}  // namespace tqf_repair_tests

using tqf_repair_tests::WriteDamagedIndexFile;

TEST(TqfRepair, AKeptDamagedFileIsNeverReplaced)
{
    TempDir dir;
    const std::string root = dir.Path().string();
    const std::string path = dir.File("analysis.tqf_idx");
    // An unrelated .corrupt already exists, so each repair takes the next free numbered name and
    // never writes over a kept copy.
    const std::string earlier = dir.Write("analysis.tqf_idx.corrupt", "an earlier damaged file");
    const std::string first = WriteDamagedIndexFile(root, 2);
    EXPECT_EQ(0, OpenIndex(root));
    const std::string second = WriteDamagedIndexFile(root, 3);
    EXPECT_EQ(0, OpenIndex(root));
    EXPECT_EQ("an earlier damaged file", ReadAll(earlier));
    EXPECT_EQ(first, ReadAll(path + ".corrupt.1"));
    EXPECT_EQ(second, ReadAll(path + ".corrupt.2"));

    // The same damaged bytes once more: the copy kept before serves, nothing is added.
    WriteAll(path, second);
    EXPECT_EQ(0, OpenIndex(root));
    EXPECT_FALSE(std::filesystem::exists(path + ".corrupt.3"));
    EXPECT_EQ(second.size() + 12, ReadAll(path).size());
    EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
}

TEST(TqfRepair, ARepairThatCannotRebuildChangesNothing)
{
    // The head record of the index is cut: there is no entry to keep, and nothing is rebuilt.
    TempDir dir;
    CapturedLog log;
    const std::string path = WriteIndexFile(dir.Path().string(), 0, kGuid);
    // 152 + 20 bytes: the opening records whole and only 20 bytes of the 42-byte head record.
    const std::string damaged = ReadAll(path).substr(0, 152 + 20);
    WriteAll(path, damaged);
    struct stat before {};
    ASSERT_EQ(0, ::stat(path.c_str(), &before));

    CAcquisitionReadableFile file(SideFileKind::Index);
    // Open answers 112, with the reason in GetFailure and a warning in the log.
    EXPECT_EQ(112, OpenIndex(dir.Path().string(), file));
    EXPECT_EQ("cannot repair " + path + ": its opening or head records do not read, so its entries cannot be found",
              file.GetFailure());
    EXPECT_EQ(1, log.Count("could not repair tqf file " + path, kQADOLogWarning));
    EXPECT_EQ(damaged, ReadAll(path));
    struct stat after {};
    ASSERT_EQ(0, ::stat(path.c_str(), &after));
    // The same inode means the file was not replaced by another; nothing is left beside it either.
    EXPECT_EQ(before.st_ino, after.st_ino);
    for (const char* left : {".corrupt", ".repair", ".lock"}) {
        EXPECT_FALSE(std::filesystem::exists(path + left)) << left;
    }
}

// Out of memory at any point of a repair raises std::bad_alloc (never a reason of the file's), and the repair copy is
// removed on the way out: the index is as it was, or repaired whole, and nothing is left beside it (the damaged file
// kept as ".corrupt" only where the index was repaired).
TEST(TqfRepair, OutOfMemoryLeavesNoRepairCopy)
{
    // The n-th allocation fails. n grows until a run reaches no failing allocation, which ends the
    // loop.
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        TempDir dir;
        const std::string root = dir.Path().string();
        const std::string path = dir.File("analysis.tqf_idx");
        const std::string damaged = WriteDamagedIndexFile(root, 3);
        const auto [reached, raised] = testsupport::CallWithFailingAllocation(n, [&] { OpenIndex(root); });
        // raised must be true exactly when the failing allocation was reached.
        EXPECT_EQ(reached, raised);
        const std::string now = ReadAll(path);
        // Each run leaves the index either as damaged or repaired whole with the file end
        // appended, never in between.
        EXPECT_TRUE(now == damaged || now == damaged + kFileEnd) << Hex(now);
        for (const char* left : {".repair", ".lock"}) {
            EXPECT_FALSE(std::filesystem::exists(path + left)) << left;
        }
        // .corrupt exists exactly when the index was changed.
        EXPECT_EQ(now != damaged, std::filesystem::exists(path + ".corrupt"));
        // Once no allocation fails, the repair must complete.
        if (!reached) {
            EXPECT_EQ(damaged + kFileEnd, now);
            break;
        }
    }
}

TEST(TqfRepair, AReadOnlySideFileIsRepairedAndStaysReadOnly)
{
    TempDir dir;
    const std::string damaged = WriteDamagedIndexFile(dir.Path().string(), 2);
    const std::string path = dir.File("analysis.tqf_idx");
    // Only read bits for owner and group. The repair still appends the file end, and the mode is
    // the same afterwards.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);

    EXPECT_EQ(0, OpenIndex(dir.Path().string()));
    EXPECT_EQ(damaged + Unhex("0c0000000350a0bf00000000"), ReadAll(path));
    EXPECT_EQ(damaged, ReadAll(path + ".corrupt"));
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::group_read,
              std::filesystem::status(path).permissions());
}

TEST(TqfRepair, ARepairWaitsForAnotherAndChecksAgain)
{
    TempDir dir;
    CapturedLog log;
    const std::string root = dir.Path().string();
    const std::string damaged = WriteDamagedIndexFile(root, 2);
    const std::string path = dir.File("analysis.tqf_idx");

    // Another process holds the lock beside the file and repairs it while this one waits: nothing is done
    // twice, and no second damaged copy appears.
    const int other = ::open((path + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(0, ::flock(other, LOCK_EX));
    {
        // At the third sleep the other party writes the repaired file, removes the lock file and
        // releases its lock. The reader then checks again, finds the file end and does nothing
        // more.
        ScopedSeams seams([&](int call) {
            if (call == 3) {
                WriteAll(path, damaged + Unhex("0c0000000350a0bf00000000"));
                ::unlink((path + ".lock").c_str());
                ::close(other);
            }
        });
        CAcquisitionReadableFile file(SideFileKind::Index);
        EXPECT_EQ(0, OpenIndex(root, file));
        EXPECT_EQ(3, seams.sleeps);
        EXPECT_EQ(152u, GetFilePosition(file.GetFile()));
    }
    // No .corrupt copy and no repaired warning, because this reader did not repair.
    EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
    EXPECT_EQ(0, log.Count("repaired tqf file", kQADOLogWarning));

    // A holder that never lets go: after the wait the file is left as it is and read as it stands.
    WriteAll(path, damaged);
    // This lock stays held, so the reader sleeps kWaitRetries times, then reads the damaged file
    // as it stands and warns.
    const int stuck = ::open((path + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(0, ::flock(stuck, LOCK_EX));
    {
        ScopedSeams seams;
        CAcquisitionReadableFile file(SideFileKind::Index);
        EXPECT_EQ(0, OpenIndex(root, file));
        EXPECT_TRUE(file.IsReadAsItStands());
        EXPECT_EQ(CAcquisitionReadableFile::kWaitRetries, seams.sleeps);
        EXPECT_EQ(1, log.Count(path + " could not be repaired (the lock file " + path +
                                   ".lock stays held by another process); its intact entries are read",
                               kQADOLogWarning));
    }
    ::close(stuck);
    // The file stays damaged, with no .corrupt copy.
    EXPECT_EQ(damaged, ReadAll(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
}

namespace tqf_repair_tests {

// The framed entries of WriteIndexFile, the first `count` of them.
std::vector<std::string> FramedEntries(int count)
{
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i) {
        // Entry i wraps IndexEntry('a' + i), so entries are told apart by their letter.
        entries.push_back(Framed(IndexEntry(static_cast<char>('a' + i))));
    }
    return entries;
}

// The entries read from an open index file, passing over damaged ones, as their first letters.
std::string IntactEntries(CAcquisitionReadableFile& file)
{
    CFramedRecordReader reader;
    // The header must read before any entry. Each entry found adds the low byte of its
    // resourceType, which is its letter.
    EXPECT_TRUE(ReadIndexFileHeader(file.GetFile(), reader));
    std::string letters;
    IndexFileEntry entry;
    std::uint64_t start = 0;
    while (ReadIntactIndexFileEntry(file.GetFile(), reader, entry, start)) {
        letters += static_cast<char>(entry.resourceType & 0xFF);
    }
    return letters;
}

}  // namespace tqf_repair_tests

using tqf_repair_tests::FramedEntries;
using tqf_repair_tests::IntactEntries;

TEST(TqfRepair, ARepairKeepsTheEntriesAfterADamagedOne)
{
    // Every entry carries its own frames and CRC: one that does not read is left out, those after it are kept.
    struct Case {
        const char* name;
        std::function<void(std::vector<std::string>&)> damage;  // on the framed entries
        std::string kept;                                       // the entries kept, by their letters
    };
    // Each framed entry is 48 bytes: a 12-byte opening frame, 24 payload bytes and a 12-byte
    // closing frame. Byte 20 of b is in its payload, byte 8 in its length word and byte 40 in its
    // closing frame. Erasing 20 bytes from c leaves 28. Seven bytes of a partial frame between b
    // and c lose nothing. A damaged a and an e cut to 30 bytes leave bcd.
    const std::vector<Case> cases{
        {"CRC mismatch", [](auto& entries) { entries[1][20] ^= 0x04; }, "acde"},
        {"frame total damaged", [](auto& entries) { entries[1][8] = 0x61; }, "acde"},
        {"END frame damaged", [](auto& entries) { entries[1][40] ^= 0x01; }, "acde"},
        {"entry cut short", [](auto& entries) { entries[2].erase(16, 20); }, "abde"},
        {"bytes between entries",
         [](auto& entries) { entries[1] += std::string("\x0c\x00\x00\x00\x01\x50\xa0", 7); }, "abcde"},
        {"first and last damaged", [](auto& entries) { entries[0][30] ^= 1; entries[4].resize(30); }, "bcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CapturedLog log;
        const std::string path = WriteIndexFile(dir.Path().string(), 0, kGuid);
        // The opening and head records, 152 + 42 bytes, are written whole, so only the entries are
        // damaged.
        const std::string opening = ReadAll(path).substr(0, 152 + 42);
        std::vector<std::string> entries = FramedEntries(5);
        c.damage(entries);
        std::string damaged = opening;
        for (const auto& entry : entries) {
            damaged += entry;
        }
        WriteAll(path, damaged);

        CAcquisitionReadableFile file(SideFileKind::Index);
        EXPECT_EQ(0, OpenIndex(dir.Path().string(), file));
        EXPECT_FALSE(file.IsReadAsItStands());
        std::string expected = opening;
        for (const char letter : c.kept) {
            // FramedEntries(n).back() is the undamaged entry for that letter.
            expected += FramedEntries(letter - 'a' + 1).back();
        }
        // The repair writes the kept entries in order after the opening and adds the file end.
        EXPECT_EQ(Hex(expected + kFileEnd), Hex(ReadAll(path)));
        EXPECT_EQ(damaged, ReadAll(path + ".corrupt"));
        EXPECT_EQ(c.kept, IntactEntries(file));
    }
}

TEST(TqfRepair, ARepairThatCannotBeWrittenReadsTheFileAsItStands)
{
    // Something other than a lock file or a repair copy stands where the repair needs one: the damaged file is
    // left as it is, read past its damaged entry, and a warning says why it was not repaired.
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> plant;
        std::string reason;
    };
    TempDir outside;
    const std::string target = outside.Write("target", "outside the analysis");
    const auto directory = [](const char* suffix) {
        return [suffix](const std::string& path) { std::filesystem::create_directory(path + suffix); };
    };
    const std::vector<Case> cases{
        {"lock file a directory", directory(".lock"), ".lock cannot be opened (Is a directory)"},
        {"lock file a FIFO", [](const std::string& path) { ::mkfifo((path + ".lock").c_str(), 0600); },
         ".lock is no regular file"},
        {"lock file a link", [&](const std::string& path) { ::symlink(target.c_str(), (path + ".lock").c_str()); },
         ".lock cannot be opened (Too many levels of symbolic links)"},
        {"repair copy a directory", directory(".repair"), ".repair (Is a directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CapturedLog log;
        const std::string path = WriteIndexFile(dir.Path().string(), 4, kGuid);
        std::string damaged = ReadAll(path);
        damaged.resize(damaged.size() - 12);
        // Offset 20 within the second 48-byte entry falls in its payload, so only entry b is lost,
        // which leaves acd.
        damaged[152 + 42 + 48 + 20] ^= 0x02;  // the second entry
        WriteAll(path, damaged);
        c.plant(path);

        ScopedSeams seams;
        CAcquisitionReadableFile file(SideFileKind::Index);
        EXPECT_EQ(0, OpenIndex(dir.Path().string(), file));
        EXPECT_TRUE(file.IsReadAsItStands());
        EXPECT_EQ("acd", IntactEntries(file));
        // A lock file or repair copy that cannot be used is not waited for.
        EXPECT_EQ(0, seams.sleeps);
        EXPECT_EQ(damaged, ReadAll(path));
        EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
        EXPECT_EQ(1, log.Count(path + " could not be repaired (", kQADOLogWarning));
        EXPECT_EQ(1, log.Count(c.reason, kQADOLogWarning));
    }
    // The link case leaves the outside file as it was.
    EXPECT_EQ("outside the analysis", ReadAll(target));
}

TEST(TqfRepair, ARepairInAReadOnlyFolderReadsTheFileAsItStands)
{
    // Permission bits do not hold for root: as root the body runs in a child as an unprivileged account.
    const testsupport::UnprivilegedRun run = testsupport::RunUnprivileged([] {
        TempDir dir;
        CapturedLog log;
        const std::string damaged = WriteDamagedIndexFile(dir.Path().string(), 2);
        const std::string path = dir.File("analysis.tqf_idx");
        // Only owner read and execute, so nothing can be created in the folder, the lock file
        // included.
        std::filesystem::permissions(dir.Path(),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        CAcquisitionReadableFile file(SideFileKind::Index);
        const int code = OpenIndex(dir.Path().string(), file);
        // Write access comes back before the checks, so the TempDir can still be removed if a
        // check fails.
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all);
        EXPECT_EQ(0, code);
        EXPECT_TRUE(file.IsReadAsItStands());
        EXPECT_EQ("ab", IntactEntries(file));
        EXPECT_EQ(damaged, ReadAll(path));
        EXPECT_EQ(1, log.Count(path + " could not be repaired (the lock file " + path + ".lock cannot be opened",
                               kQADOLogWarning));
    });
    // Without an account to switch to, the run reports NoAccount and the test is skipped.
    if (run == testsupport::UnprivilegedRun::NoAccount) {
        GTEST_SKIP() << "root could not take the ids of an unprivileged account (ARepairThatCannotBeWrittenReadsThe"
                        "FileAsItStands plants what a read-only folder refuses)";
    }
}

// The body run without privileges makes its folders where it may, whatever the temporary folder of the tests is:
// under a TMPDIR that only root may enter, its own TempDir is made (in a folder of the account's own elsewhere).
TEST(TqfRepair, TheUnprivilegedBodyMakesItsFoldersWhateverTheTemporaryFolderIs)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the body runs in this process for an account without privileges";
    }
    TempDir rootOnly;
    // A folder that only root may enter serves as TMPDIR for the child.
    std::filesystem::permissions(rootOnly.Path(), std::filesystem::perms::owner_all);
    const testsupport::ScopedEnv temporary("TMPDIR", rootOnly.Path().string());
    const testsupport::UnprivilegedRun run = testsupport::RunUnprivileged([] {
        TempDir dir;
        // The child still makes its own TempDir and writes a file in it.
        EXPECT_EQ(ReadAll(dir.Write("made", "by the account")), "by the account");
    });
    if (run == testsupport::UnprivilegedRun::NoAccount) {
        GTEST_SKIP() << "root could not take the ids of an unprivileged account";
    }
}

TEST(TqfReadableSideFile, FileEndIsSeenOnlyWithExactlyItsTwelveBytesLeft)
{
    TempDir dir;
    WriteIndexFile(dir.Path().string(), 1, kGuid);
    CAcquisitionReadableFile file(SideFileKind::Index);
    ASSERT_EQ(0, OpenIndex(dir.Path().string(), file));
    ScopedSeams seams;
    const std::uint64_t length = GetFileLength(file.GetFile());
    // The file is complete, so each answer comes at once: 13 bytes left is not the end, exactly 12
    // is, and 24 is not.
    SetFilePosition(file.GetFile(), length - 13);
    EXPECT_FALSE(file.IsAtFileEnd());
    EXPECT_EQ(0, seams.sleeps);
    SetFilePosition(file.GetFile(), length - 12);
    EXPECT_TRUE(file.IsAtFileEnd());
    EXPECT_EQ(0, seams.sleeps);
    // More than twelve bytes left: no wait either.
    SetFilePosition(file.GetFile(), length - 24);
    EXPECT_FALSE(file.IsAtFileEnd());
    EXPECT_EQ(0, seams.sleeps);
}

TEST(TqfReadableSideFile, FileEndWaitsForAWriterThatMayStillAppend)
{
    TempDir dir;
    CAcquisitionWritableFile writer(SideFileKind::Index);
    writer.Create(dir.Path().string(), "analysis.tqf_idx", kGuid);
    CrcBufferAccess scratch;
    const std::string head = IndexHead();
    // The head record follows the opening records. The file has no end yet because the writer
    // stays open.
    WriteFramedRecord(writer.GetFile(), scratch, head.data(), head.size());
    CAcquisitionReadableFile file(SideFileKind::Index);
    ASSERT_EQ(0, OpenIndex(dir.Path().string(), file));
    const std::uint64_t length = GetFileLength(file.GetFile());
    {
        // Twelve bytes of another record left and nothing appended: twenty waits, then no.
        ScopedSeams seams;
        // The last 12 bytes are the head record's closing frame, not a file end: the reader waits
        // 20 times for more, then answers false.
        SetFilePosition(file.GetFile(), length - 12);
        EXPECT_FALSE(file.IsAtFileEnd());
        EXPECT_EQ(20, seams.sleeps);
    }
    {
        // The writer closes the file meanwhile: the file end is found after the wait.
        ScopedSeams seams([&](int call) {
            if (call == 2) {
                writer.WriteFileEnd();
            }
        });
        // With nothing left at all, the answer is false at once, without a wait.
        SetFilePosition(file.GetFile(), length);
        EXPECT_FALSE(file.IsAtFileEnd());  // nothing left at all
        EXPECT_EQ(0, seams.sleeps);
        // At the second sleep the writer appends its file end, leaving 24 bytes, so the answer is
        // false after two sleeps. From the old length, the new last 12 bytes are the file end.
        SetFilePosition(file.GetFile(), length - 12);
        EXPECT_FALSE(file.IsAtFileEnd());  // the writer appended: more than twelve bytes left now
        EXPECT_EQ(2, seams.sleeps);
        SetFilePosition(file.GetFile(), length);
        EXPECT_TRUE(file.IsAtFileEnd());
    }
}

TEST(TqfReadableSideFile, WithoutAWriterNothingIsWaitedForAndTheProblemIsSaidInWords)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;  // the index file at `path`
        SideFileOpening opening;
        int code;
        std::string problem;
    };
    const CGuid other("ffeeddcc-4455-6677-8899-aabbccddeeff");
    const auto indexFile = [](int entries, const CGuid& guid) {
        return [entries, guid](const std::string& path) {
            WriteIndexFile(std::filesystem::path(path).parent_path().string(), entries, guid);
        };
    };
    // Each case gives an open code and a problem text. None sleeps or makes a .corrupt copy,
    // whether opened as NoWriter or AsItStands.
    const std::vector<Case> cases{
        {"missing", [](const std::string&) {}, SideFileOpening::NoWriter, 120, "is missing"},
        {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); },
         SideFileOpening::AsItStands, 123, "is a directory"},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600)); },
         SideFileOpening::NoWriter, 124, "is not a regular file"},
        {"empty", [](const std::string& path) { WriteAll(path, ""); }, SideFileOpening::AsItStands, 164, "is empty"},
        {"cut inside its opening records", [](const std::string& path) { WriteAll(path, std::string(30, 'x')); },
         SideFileOpening::NoWriter, 164, "is cut short inside its opening records (30 bytes)"},
        {"of another analysis", indexFile(2, other), SideFileOpening::NoWriter, 131, "belongs to another analysis"},
        {"of another analysis, closed", indexFile(2, other), SideFileOpening::AsItStands, 131,
         "belongs to another analysis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir.File("analysis.tqf_idx"));
        ScopedSeams seams;
        CAcquisitionReadableFile file(SideFileKind::Index);
        // ExpectGuid makes a file with another GUID fail with 131.
        file.ExpectGuid(kGuid);
        EXPECT_EQ(c.code, file.Open(dir.Path().string(), "analysis.tqf_idx", c.opening));
        EXPECT_EQ(c.problem, file.GetProblem());
        EXPECT_EQ(0, seams.sleeps);
        EXPECT_FALSE(std::filesystem::exists(dir.File("analysis.tqf_idx.corrupt")));
    }
}

TEST(TqfReadableSideFile, OpeningRecordsThatDoNotReadAreReadPastOnlyWhenAskedTo)
{
    TempDir dir;
    const std::string path = WriteIndexFile(dir.Path().string(), 3, kGuid);
    std::string bytes = ReadAll(path);
    bytes[30] ^= 0x10;  // inside the side-file header
    WriteAll(path, bytes);
    CAcquisitionReadableFile file(SideFileKind::Index);
    file.ExpectGuid(kGuid);
    // A flipped bit in the header makes the opening records fail with 164 under NoWriter, and the
    // file is not repaired.
    EXPECT_EQ(164, file.Open(dir.Path().string(), "analysis.tqf_idx", SideFileOpening::NoWriter));
    EXPECT_EQ("has opening records that do not read", file.GetProblem());
    // The GUID as it stands where the copy of the analysis header keeps it.
    EXPECT_EQ(kGuid, file.GetGuid());
    // The opening records are read past only on request. The entries after them then read, and the
    // file stays unchanged.
    ASSERT_TRUE(file.ReadPastOpeningRecords());
    EXPECT_TRUE(file.IsReadPastDamage());
    EXPECT_EQ("abc", IntactEntries(file));
    EXPECT_EQ(bytes, ReadAll(path));
}

TEST(TqfReadableSideFile, AClosedAnalysisReadsASideFileWithoutItsEndAsItStands)
{
    // The analysis has its own tables: nothing is repaired, and the file says what it lacks.
    TempDir dir;
    CapturedLog log;
    const std::string damaged = WriteDamagedIndexFile(dir.Path().string(), 3);
    CAcquisitionReadableFile file(SideFileKind::Index);
    // AsItStands reads the file without its file end. LacksFileEnd and the problem text report it,
    // the three entries read, and no copy or warning is made.
    EXPECT_EQ(0, file.Open(dir.Path().string(), "analysis.tqf_idx", SideFileOpening::AsItStands));
    EXPECT_TRUE(file.LacksFileEnd());
    EXPECT_EQ("is incomplete: it lacks its file end", file.GetProblem());
    EXPECT_EQ("abc", IntactEntries(file));
    EXPECT_EQ(damaged, ReadAll(dir.File("analysis.tqf_idx")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("analysis.tqf_idx.corrupt")));
    EXPECT_EQ(0, log.Count("missing file end identifier", kQADOLogWarning));
}

}  // namespace side_file_test
