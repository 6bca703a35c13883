#include "tqflib/TqfAnalysisExtension.h"

#include "TqfTestSupport.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include <unistd.h>

using namespace tqftest;
using testsupport::TempDir;

namespace {

const KVRA::ZTL::GENERIC::CGuid kContainer("00112233-4455-6677-8899-aabbccddeeff");

// "extension.tqf" as an acquisition writes it: opening records, then anonymous-data records on request. The
// writer's lock is held while the object lives, so readers see the file as being written.
class ExtensionFile {
public:
    explicit ExtensionFile(const std::string& path)
    {
        EXPECT_TRUE(m_file.Open(path, CFileAccessLOWSTDIO::ReadWriteCreate));
        EXPECT_TRUE(HoldWriterLock(m_file));
        SideFileHeader header;
        header.size = 28;
        header.tag = MakeTag(kTypeExtensionFileHeader);
        header.firstRecord = 152;
        const auto headerBytes = header.Encode();
        WriteFramedRecord(m_file, m_scratch, headerBytes.data(), headerBytes.size());
        const auto record = MakeHeaderRecord(kContainer);
        WriteFramedRecord(m_file, m_scratch, record.data(), record.size());
    }
    /// Appends a framed record; with `cut`, its last `cut` bytes are held back until Complete.
    void Append(const ISerializableData& payload, std::uint32_t number, std::size_t cut = 0)
    {
        KVRA::ZTL::GENERIC::OHeapBinary bytes;
        payload.Serialize(bytes);
        CRecordWriter record;
        record.Put<std::uint32_t>(36 + bytes.GetLength());
        record.Put(MakeTag(kTypeAnonymousData));
        record.Put<std::uint32_t>(36);
        record.Put(number);
        const auto guid = payload.GetTypeGuid();
        record.PutBytes(guid.GetBytes().data(), 16);
        record.Put<std::uint32_t>(0);
        record.PutBytes(bytes.GetBuffer().data(), bytes.GetLength());
        WriteFramedRecord(m_file, m_scratch, record.Bytes().data(), record.Size());
        if (cut != 0) {
            const std::uint64_t end = GetFilePosition(m_file);
            m_pending.resize(cut);
            SetFilePosition(m_file, end - cut);
            ReadFromFile(m_file, m_pending.data(), cut);
            EXPECT_EQ(0, ::ftruncate(m_file.GetHandle(), static_cast<off_t>(end - cut)));
            SetFilePosition(m_file, end - cut);
        }
    }
    void Complete() { WriteFileAll(m_file, m_pending.data(), m_pending.size()); }

private:
    CFileAccessLOWSTDIO m_file;
    CrcBufferAccess m_scratch;
    std::vector<std::uint8_t> m_pending;
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

TEST(TqfAnalysisExtension, CollectsRecordsByTypeAndReadsOnWhileTheFileGrows)
{
    TempDir dir;
    ExtensionFile file(dir.File("extension.tqf"));
    ParameterValueCollectionEx<double> doubles;
    doubles.Add(7, 1.5);
    ParameterValueCollectionEx<std::int32_t> ints;
    ints.Add(3, 4);
    file.Append(doubles, 1);
    file.Append(ints, 2);

    const auto reader = CreateAnalysisReadExtension(dir.Path().string());
    EXPECT_TRUE(reader->IsAcquisitionRunning());
    std::string guid;
    reader->GetGuid(guid);
    EXPECT_EQ(kContainer.ToString(), guid);

    AnonymousDataList list;
    EXPECT_FALSE(reader->UpdateAnonymousData(list));
    ASSERT_TRUE(reader->GetAnonymousData(list, Lower(doubles.GetTypeGuid().ToString())));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(1u, list[0].first);
    ParameterValueCollectionEx<double> read;
    list[0].second->Deserialize(read);
    EXPECT_EQ(doubles, read);

    // Two matching records appended: exactly those two are added.
    file.Append(doubles, 3);
    file.Append(ints, 4);
    file.Append(doubles, 5);
    EXPECT_TRUE(reader->UpdateAnonymousData(list));
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(3u, list[1].first);
    EXPECT_EQ(5u, list[2].first);
    // A record still being written is read once it is complete.
    file.Append(doubles, 6, 7);
    reader->UpdateAnonymousData(list);
    EXPECT_EQ(3u, list.size());
    file.Complete();
    reader->UpdateAnonymousData(list);
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ(6u, list[3].first);
}

TEST(TqfAnalysisExtension, AMissingFileIsAnOpenError)
{
    TempDir dir;
    try {
        CreateAnalysisReadExtension(dir.Path().string());
        FAIL() << "no exception";
    } catch (const CQADOFileException& e) {
        EXPECT_EQ(120, e.GetCode());
        EXPECT_EQ("opening " + dir.File("extension.tqf") + " for reading failed", e.GetMessage());
    }
}
