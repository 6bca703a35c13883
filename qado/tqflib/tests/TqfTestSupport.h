#pragma once
// Helpers of the container library's tests: hex texts, captured data-access log lines, the sleep and
// free-space seams, and side files made by the library's own writer.

#include "qadocompression/CompressorManager.h"
#include "qadodef/QADOLog.h"
#include "testsupport/QADOLogCapture.h"
#include "testsupport/TempDir.h"
#include "tqflib/AcquisitionWritableFile.h"
#include "tqflib/TqfFileHelper.h"
#include "tqflib/TqfQuickInfo.h"
#include "tqflib/TqfRecord.h"
#include "tqflib/TqfRecordReader.h"
#include "ztl/LittleEndian.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tqftest {

using namespace KVRA::QADO;
using namespace KVRA::QADO::TQF;

/// A compressor plug-in of the data-access tests, loaded through a manager over a directory holding only it.
struct Plugin {
    Plugin(const char* file, const char* guid)
    {
        std::filesystem::copy_file(file, dir.Path() / ("COMPRESSOR_" + std::string(guid) + ".so"));
        manager = std::make_unique<CompressorManager>(dir.Path(), [](const std::string&) { return std::string(); });
        compressor = manager->GetCompressor(KVRA::ZTL::GENERIC::CGuid(guid));
    }
    testsupport::TempDir dir;
    std::unique_ptr<CompressorManager> manager;
    ICompressorPtr compressor;
};

inline std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

inline std::string Unhex(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

/// Bit by bit CRC-32/MPEG-2, independent of the library's table.
inline std::uint32_t ReferenceCrc(const std::string& bytes)
{
    std::uint32_t reg = 0xFFFFFFFFu;
    for (const unsigned char c : bytes) {
        reg ^= static_cast<std::uint32_t>(c) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
        }
    }
    return reg;
}

inline std::string U32(std::uint32_t value)
{
    std::vector<std::uint8_t> bytes;
    KVRA::ZTL::GENERIC::AppendLittleEndian(bytes, value);
    return std::string(bytes.begin(), bytes.end());
}

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

/// Captures the data-access log lines (all levels) while it lives.
class CapturedLog {
public:
    /// Lines of `level` that contain `text`.
    int Count(const std::string& text, std::int32_t level) const
    {
        return static_cast<int>(m_capture.Lines().Count(text, level));
    }

private:
    testsupport::QADOLogCapture m_capture;
};

/// Replaces the library's sleep (counting the calls, running `onSleep` instead of waiting) and optionally
/// the free-space query; restores both on destruction.
class ScopedSeams {
public:
    explicit ScopedSeams(std::function<void(int call)> onSleep = {})
    {
        SetSleepFunction([this, onSleep](std::chrono::milliseconds duration) {
            ++sleeps;
            sleptMilliseconds += duration.count();
            if (onSleep) {
                onSleep(sleeps);
            }
        });
    }
    ~ScopedSeams()
    {
        SetSleepFunction({});
        SetDiskSpaceQuery({});
    }
    void SetDisk(std::function<bool(DiskSpaceInfo&)> query)
    {
        SetDiskSpaceQuery([this, query](const std::string&, DiskSpaceInfo& info) {
            ++queries;
            return query(info);
        });
    }
    int sleeps = 0;
    long long sleptMilliseconds = 0;
    int queries = 0;
};

/// The bytes a record encodes to.
template <class Record>
std::vector<std::uint8_t> Encoded(const Record& record)
{
    CRecordWriter out;
    record.Encode(out);
    return out.Bytes();
}

inline std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return KVRA::ZTL::GENERIC::DecodeLittleEndian<std::uint32_t>(bytes.data() + offset);
}

inline std::uint16_t U16At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return KVRA::ZTL::GENERIC::DecodeLittleEndian<std::uint16_t>(bytes.data() + offset);
}

inline std::string IndexHead()
{
    std::vector<std::uint8_t> bytes;
    KVRA::ZTL::GENERIC::AppendLittleEndian<std::uint32_t>(bytes, 18);
    KVRA::ZTL::GENERIC::AppendLittleEndian<std::uint32_t>(bytes, MakeTag(kTypeIndexHead));
    KVRA::ZTL::GENERIC::AppendLittleEndian<std::uint16_t>(bytes, 42);
    KVRA::ZTL::GENERIC::AppendLittleEndian<std::uint64_t>(bytes, 0);
    return std::string(bytes.begin(), bytes.end());
}

/// A 24-byte index entry whose bytes all hold `value`.
inline std::string IndexEntry(char value)
{
    return std::string(24, value);
}

/// An index side file written by the library's writer: opening records, head record, `entries` entries and
/// the file end. Returns the file's path.
inline std::string WriteIndexFile(const std::string& directory, int entries,
                                  const KVRA::ZTL::GENERIC::CGuid& guid = KVRA::ZTL::GENERIC::CGuid())
{
    CAcquisitionWritableFile writer(SideFileKind::Index);
    writer.Create(directory, "analysis.tqf_idx", guid);
    CrcBufferAccess scratch;
    const std::string head = IndexHead();
    WriteFramedRecord(writer.GetFile(), scratch, head.data(), head.size());
    for (int i = 0; i < entries; ++i) {
        const std::string entry = IndexEntry(static_cast<char>('a' + i));
        WriteFramedRecord(writer.GetFile(), scratch, entry.data(), entry.size());
    }
    return directory + "/analysis.tqf_idx";
}

// The index table of a closed analysis, found through its signature.
inline IndexTable ReadIndexTable(const std::string& path)
{
    CFileAccessLOWSTDIO file;
    if (!file.Open(path, CFileAccessLOWSTDIO::ReadShared)) {
        throw std::runtime_error("cannot open " + path);
    }
    std::uint8_t signature[36] = {};
    ReadFromFile(file, signature, sizeof signature);
    SetFilePosition(file, KVRA::ZTL::GENERIC::DecodeLittleEndian<std::uint64_t>(signature + 28));
    const CRecordBytes bytes = ReadRecord(file, kTypeIndexTable, 64);
    IndexTable table;
    table.Load(CRecordView(bytes, "index table"));
    return table;
}

}  // namespace tqftest
