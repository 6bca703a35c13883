#include "tqflib/TqfRecord.h"

#include "qadodef/QADOException.h"
#include "ztl/LittleEndian.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace KVRA::QADO::TQF {

using KVRA::ZTL::GENERIC::DecodeLittleEndian;
using KVRA::ZTL::GENERIC::EncodeLittleEndian;

namespace {

constexpr const char* kSource = "tqfutil";

[[noreturn]] void RaiseWritingIncomplete(std::int32_t line)
{
    throw CQADOContentException(101, kSource, line, "writing incomplete");
}

[[noreturn]] void RaiseReadingIncomplete(std::int32_t line)
{
    throw CQADOContentException(100, kSource, line, "reading incomplete");
}

// Runs `step(done, size)` (a read or write of the file) until `count` bytes are through; false when a call fails
// or moves nothing.
template <class Step>
bool TransferAll(std::uint64_t count, Step step)
{
    std::uint64_t done = 0;
    while (done < count) {
        const std::int64_t result = step(done, static_cast<std::size_t>(count - done));
        if (result <= 0) {
            return false;
        }
        done += static_cast<std::uint64_t>(result);
    }
    return true;
}

std::uint16_t FrameType(const std::uint8_t* head)
{
    return DecodeLittleEndian<std::uint16_t>(head + 4);
}

// A frame of `type` in its 12 bytes: false when they hold another type; a wrong high half raises code 8 with
// `position` in the message.
bool DecodeFrame(Frame& frame, const std::uint8_t* bytes, std::uint16_t type, std::uint64_t position)
{
    if (FrameType(bytes) != type) {
        return false;
    }
    CheckRecordHeader(bytes, type, position);
    frame = Frame::Decode(bytes);
    return true;
}

bool PeekFrame(Frame& frame, CrcBufferAccess& buffer, std::uint16_t type)
{
    const std::uint64_t start = buffer.GetPosition();
    std::uint8_t bytes[kFrameSize] = {};
    if (!buffer.Read(bytes, kRecordHeadSize)) {
        return false;
    }
    buffer.SetPosition(start);
    if (FrameType(bytes) != type) {
        return false;
    }
    ReadFileAll(buffer, bytes, kFrameSize);
    CheckRecordHeader(bytes, type, buffer.GetPosition());
    frame = Frame::Decode(bytes);
    return true;
}

}  // namespace

std::array<std::uint8_t, kFrameSize> Frame::Encode() const noexcept
{
    std::array<std::uint8_t, kFrameSize> bytes{};
    EncodeLittleEndian(size, bytes.data());
    EncodeLittleEndian(tag, bytes.data() + 4);
    EncodeLittleEndian(value, bytes.data() + 8);
    return bytes;
}

Frame Frame::Decode(const std::uint8_t* bytes) noexcept
{
    return Frame{DecodeLittleEndian<std::uint32_t>(bytes), DecodeLittleEndian<std::uint32_t>(bytes + 4),
                 DecodeLittleEndian<std::uint32_t>(bytes + 8)};
}

void CheckRecordHeader(const std::uint8_t* head, std::uint16_t expectedType, std::uint64_t position,
                       std::uint16_t expectedVersion)
{
    const std::uint16_t type = DecodeLittleEndian<std::uint16_t>(head + 4);
    const std::uint16_t version = DecodeLittleEndian<std::uint16_t>(head + 6);
    if (type == expectedType && version == expectedVersion) {
        return;
    }
    // Only the fields that differ are named: a head whose type is right and whose version is not says so.
    std::string message = "TQF: ";
    if (type != expectedType) {
        message += "expected resource type: " + std::to_string(expectedType) + ", got: " + std::to_string(type) +
                   " current offset: " + std::to_string(position);
    } else {
        message += "record of resource type " + std::to_string(type) + " at current offset: " +
                   std::to_string(position);
    }
    if (version != expectedVersion) {
        message += "; expected version: " + std::to_string(expectedVersion) + ", got: " + std::to_string(version);
    }
    throw CQADOContentException(8, kSource, 77, message);
}

void WriteFileAll(CFileAccessLOWSTDIO& file, const void* bytes, std::uint64_t count)
{
    if (bytes != nullptr && !TransferAll(count, [&](std::uint64_t done, std::size_t size) {
            return file.Write(static_cast<const std::uint8_t*>(bytes) + done, size);
        })) {
        RaiseWritingIncomplete(106);
    }
}

void WriteToBuffer(CrcBufferAccess& buffer, const void* bytes, std::uint64_t count)
{
    if (!buffer.Write(bytes, count)) {
        RaiseWritingIncomplete(114);
    }
}

void WriteBufferToFile(const CrcBufferAccess& buffer, CFileAccessLOWSTDIO& file)
{
    buffer.WriteToFile(file);
}

void ReadFileAll(CrcBufferAccess& buffer, void* destination, std::uint64_t count)
{
    if (!buffer.Read(destination, count)) {
        RaiseReadingIncomplete(126);
    }
}

void ReadFromFile(CFileAccessLOWSTDIO& file, void* destination, std::uint64_t count)
{
    const std::uint64_t start = file.IsOpen() ? file.Tell() : 0;
    if (!TransferAll(count, [&](std::uint64_t done, std::size_t size) {
            return file.Read(static_cast<std::uint8_t*>(destination) + done, size);
        })) {
        if (file.GetPath().empty()) {
            RaiseReadingIncomplete(139);
        }
        // A file cut short: which one, and where its bytes ended.
        throw CQADOContentException(100, kSource, 148,
                                    "reading incomplete: " + file.GetPath() + " ends inside the " +
                                        std::to_string(count) + " bytes at offset " + std::to_string(start));
    }
}

bool ReadIntoBuffer(CrcBufferAccess& buffer, CFileAccessLOWSTDIO& file, std::uint64_t count)
{
    buffer.Reset();
    if (!file.IsOpen() || count > CrcBufferAccess::MaxSize) {
        return false;
    }
    std::uint64_t left = 0;
    try {
        left = file.BytesLeft();
    } catch (const CQADOBaseException&) {
        return false;
    }
    const std::uint64_t present = count < left ? count : left;
    if (present != 0 && !buffer.ReadFromFile(file, present)) {
        return false;
    }
    if (present < count) {
        // The file ended early: the rest of the requested bytes stay zero.
        const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(count - present), 0);
        buffer.SetPosition(present);
        buffer.Write(zeros.data(), zeros.size());
    }
    buffer.SetPosition(0);
    return true;
}

std::uint64_t GetFilePosition(const CFileAccessLOWSTDIO& file)
{
    return file.Tell();
}

std::uint64_t GetFileLength(const CFileAccessLOWSTDIO& file)
{
    return file.GetLength();
}

void SetFilePosition(CFileAccessLOWSTDIO& file, std::uint64_t position)
{
    file.Seek(position);
}

bool ReadFrameBegin(Frame& frame, CrcBufferAccess& buffer)
{
    return PeekFrame(frame, buffer, kTypeFrameBegin);
}

bool ReadFrameEnd(Frame& frame, CrcBufferAccess& buffer)
{
    return PeekFrame(frame, buffer, kTypeFrameEnd);
}

bool ReadFileEnd(Frame& frame, CFileAccessLOWSTDIO& file)
{
    const std::uint64_t start = GetFilePosition(file);
    std::uint8_t bytes[kFrameSize] = {};
    ReadFromFile(file, bytes, kRecordHeadSize);
    SetFilePosition(file, start);
    if (FrameType(bytes) != kTypeFileEnd) {
        return false;
    }
    ReadFromFile(file, bytes, kFrameSize);
    CheckRecordHeader(bytes, kTypeFileEnd, GetFilePosition(file));
    frame = Frame::Decode(bytes);
    return true;
}

void WriteFileEnd(CFileAccessLOWSTDIO& file)
{
    const auto bytes = Frame{kFrameSize, MakeTag(kTypeFileEnd), 0}.Encode();
    WriteFileAll(file, bytes.data(), bytes.size());
}

void WriteFramedRecord(CFileAccessLOWSTDIO& file, CrcBufferAccess& scratch, const void* payload,
                       std::uint64_t count)
{
    if (count > CrcBufferAccess::MaxSize - kMinimumFramedTotal) {
        RaiseWritingIncomplete(215);
    }
    scratch.Reset();
    scratch.Reserve(count);
    WriteToBuffer(scratch, payload, count);
    const auto begin =
        Frame{kFrameSize, MakeTag(kTypeFrameBegin), static_cast<std::uint32_t>(count + kMinimumFramedTotal)}
            .Encode();
    WriteFileAll(file, begin.data(), begin.size());
    WriteBufferToFile(scratch, file);
    const auto end = Frame{kFrameSize, MakeTag(kTypeFrameEnd), scratch.GetCrc()}.Encode();
    WriteFileAll(file, end.data(), end.size());
}

int CFramedRecordReader::Read(CFileAccessLOWSTDIO& file, const Parser& parser)
{
    // The frames and the payload are looked at in the file's read-ahead window: records that follow one another
    // cost no system call until the window is used up, and the length of the file is not asked for. A record whose
    // payload and END frame are not all in the file yet (a writer is appending it) reads as incomplete; the window
    // is read anew from the file when a record reaches past it.
    const std::uint64_t start = GetFilePosition(file);
    const int result = [&]() -> int {
        std::span<const std::uint8_t> bytes;
        Frame begin;
        if (!file.ReadView(kFrameSize, bytes) || bytes.size() < kFrameSize ||
            !DecodeFrame(begin, bytes.data(), kTypeFrameBegin, kFrameSize)) {
            return kNoCompleteRecord;
        }
        // A total below the two frames, or one whose payload and END frame are not in the file, is no complete
        // record; nothing larger than the rest of the file is read or sized for it.
        if (begin.value < kMinimumFramedTotal) {
            return kNoCompleteRecord;
        }
        const std::uint64_t position = start + kFrameSize;
        const std::size_t rest = begin.value - kFrameSize;
        if (!file.ReadView(rest, bytes) || bytes.size() < rest) {
            return kNoCompleteRecord;
        }
        Frame end;
        if (!DecodeFrame(end, bytes.data() + (rest - kFrameSize), kTypeFrameEnd, kFrameSize)) {
            return kNoCompleteRecord;
        }
        m_payload.Assign(bytes.first(rest - kFrameSize));
        if (m_payload.GetCrc() != end.value) {
            return kCrcMismatch;
        }
        parser(m_payload, position);
        return kRecordRead;
    }();
    if (result != kRecordRead) {
        SetFilePosition(file, start);
    }
    return result;
}

int CFramedRecordReader::ReadTolerant(CFileAccessLOWSTDIO& file, const Parser& parser)
{
    const std::uint64_t start = GetFilePosition(file);
    try {
        return Read(file, parser);
    } catch (const CQADOContentException&) {
        SetFilePosition(file, start);
        return kNoCompleteRecord;
    }
}

int CFramedRecordReader::ReadNextIntact(CFileAccessLOWSTDIO& file, const Parser& parser, std::uint64_t& recordStart,
                                        std::uint64_t limit)
{
    // The candidates are the places where the bytes of a BEGIN frame stand; each is tried as a whole record.
    constexpr std::size_t kScanBlock = std::size_t{1} << 16;
    const auto begin = Frame{kFrameSize, MakeTag(kTypeFrameBegin), 0}.Encode();
    const std::span<const std::uint8_t> pattern(begin.data(), kRecordHeadSize);
    const std::uint64_t start = GetFilePosition(file);
    std::uint64_t from = start + 1;
    while (from < limit) {
        SetFilePosition(file, from);
        std::span<const std::uint8_t> bytes;
        if (!file.ReadView(kScanBlock, bytes) || bytes.size() < kMinimumFramedTotal) {
            break;
        }
        const auto found = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
        if (found == bytes.end()) {
            // The last bytes may hold the start of a frame that the next block completes.
            from += bytes.size() - (kRecordHeadSize - 1);
            continue;
        }
        const std::uint64_t candidate = from + static_cast<std::uint64_t>(found - bytes.begin());
        if (candidate >= limit) {
            break;
        }
        SetFilePosition(file, candidate);
        if (ReadTolerant(file, parser) == kRecordRead) {
            recordStart = candidate;
            return kRecordRead;
        }
        from = candidate + 1;
    }
    SetFilePosition(file, start);
    return kNoCompleteRecord;
}

CFramedRecordReader::Parser RecordParser(std::uint16_t type, std::uint8_t* out, std::size_t length)
{
    return [type, out, length](CrcBufferAccess& payload, std::uint64_t payloadOffset) {
        ReadFileAll(payload, out, length);
        CheckRecordHeader(out, type, payloadOffset + kRecordHeadSize);
    };
}

CFramedRecordReader::Parser RawParser(std::uint8_t* out, std::size_t length)
{
    return [out, length](CrcBufferAccess& payload, std::uint64_t) { ReadFileAll(payload, out, length); };
}

CFramedRecordReader::Parser AnyPayloadParser()
{
    return [](CrcBufferAccess&, std::uint64_t) {};
}

}  // namespace KVRA::QADO::TQF
