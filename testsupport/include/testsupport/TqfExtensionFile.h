#pragma once
// "extension.tqf" as an acquisition writes it: the opening records, then anonymous-data records on request. The
// writer's lock is held while the object lives, so readers see the file as being written. Suites that include
// this header link tqflib.

#include "qadodef/ISerializableData.h"
#include "tqflib/TqfFileHelper.h"
#include "tqflib/TqfRecord.h"
#include "tqflib/TqfRecordReader.h"
#include "tqflib/TqfSideFile.h"
#include "ztl/Guid.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

namespace testsupport {

class TqfExtensionFile {
public:
    /// `versionWord` other than the format's makes a file that readers refuse at once.
    explicit TqfExtensionFile(const std::string& path,
                              const KVRA::ZTL::GENERIC::CGuid& container =
                                  KVRA::ZTL::GENERIC::CGuid("00112233-4455-6677-8899-aabbccddeeff"),
                              std::uint32_t versionWord = KVRA::QADO::TQF::kFormatVersionWord)
    {
        using namespace KVRA::QADO::TQF;
        EXPECT_TRUE(m_file.Open(path, CFileAccessLOWSTDIO::ReadWriteCreate));
        EXPECT_TRUE(HoldWriterLock(m_file));
        SideFileHeader header;
        header.size = 28;
        header.tag = MakeTag(kTypeExtensionFileHeader);
        header.versionWord = versionWord;
        header.firstRecord = 152;
        const auto headerBytes = header.Encode();
        WriteFramedRecord(m_file, m_scratch, headerBytes.data(), headerBytes.size());
        const auto record = MakeHeaderRecord(container);
        WriteFramedRecord(m_file, m_scratch, record.data(), record.size());
    }

    /// The anonymous-data record (head and serialised payload) of `payload` with record number `number`.
    static KVRA::QADO::TQF::CRecordWriter AnonymousRecord(const KVRA::QADO::ISerializableData& payload,
                                                         std::uint32_t number)
    {
        using namespace KVRA::QADO::TQF;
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
        return record;
    }

    /// Appends a framed anonymous-data record of `payload` with record number `number`; with `cut`, its last
    /// `cut` bytes are held back until Complete.
    void Append(const KVRA::QADO::ISerializableData& payload, std::uint32_t number, std::size_t cut = 0)
    {
        using namespace KVRA::QADO::TQF;
        const CRecordWriter record = AnonymousRecord(payload, number);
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
    void Complete() { KVRA::QADO::TQF::WriteFileAll(m_file, m_pending.data(), m_pending.size()); }

private:
    KVRA::QADO::TQF::CFileAccessLOWSTDIO m_file;
    KVRA::QADO::TQF::CrcBufferAccess m_scratch;
    std::vector<std::uint8_t> m_pending;
};

}  // namespace testsupport
