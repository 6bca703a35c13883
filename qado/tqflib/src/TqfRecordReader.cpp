/*
 * Reads TQF records from a file and gives bounds-checked access to their fields, and collects
 * bytes for records being written. ReadRecord checks a record's head, returns to the record's
 * start, and takes the whole record as one view. The record's length comes from its size field,
 * and the view is tagged with its file offset. CRecordView reads little-endian values and nested
 * views at offsets inside those bytes. Every read goes through Part, so anything reaching past the
 * end raises a content exception naming the file offset. CChildMap indexes child records laid end
 * to end inside a parent and hands them out by type.
 */
#include "tqflib/TqfRecordReader.h"

#include "qadodef/QADOException.h"
#include "ztl/BinaryReadSupport.h"
#include "ztl/LittleEndian.h"

namespace KVRA::QADO::TQF {

using KVRA::ZTL::GENERIC::DecodeLittleEndian;

namespace {

constexpr const char* kSource = "tqfrecordloading";

}  // namespace

CRecordBytes ReadRecord(CFileAccessLOWSTDIO& file, std::uint16_t type, std::size_t headSize)
{
    const std::uint64_t start = GetFilePosition(file);
    std::uint8_t head[kRecordHeadSize] = {};
    ReadFromFile(file, head, sizeof head);
    CheckRecordHeader(head, type, start);
    // The size field counts the whole record with its head, so a size below headSize cannot hold
    // the record's fixed part and is refused.
    const std::uint32_t size = DecodeLittleEndian<std::uint32_t>(head);
    const auto incomplete = [&] {
        return CQADOContentException(100, kSource, 31,
                                     "reading incomplete: record of type " + std::to_string(type) + " at offset " +
                                         std::to_string(start) + " claims " + std::to_string(size) + " bytes");
    };
    if (size < headSize) {
        throw incomplete();
    }
    // The head was already consumed; rewinding makes the view begin at the head, so field offsets
    // count from the record's first byte.
    SetFilePosition(file, start);
    std::span<const std::uint8_t> bytes;
    if (!file.ReadView(size, bytes)) {
        throw CQADOContentException(100, kSource, 43, "reading incomplete");
    }
    // A view shorter than size means the file ends inside the record; the message then gives the
    // offset and the size the head claimed.
    if (bytes.size() < size) {
        throw incomplete();
    }
    return CRecordBytes(bytes, start);
}

std::span<const std::uint8_t> CRecordView::Part(std::uint64_t offset, std::uint64_t count, std::uint64_t width) const
{
    const std::uint64_t length = KVRA::ZTL::GENERIC::SaturatingProduct(count, width);
    // Checking offset first keeps the subtraction from wrapping, and comparing against size minus
    // offset never forms offset plus length; e.g. a 10-byte view and U32(8) gives length 4 against
    // 2 bytes left and fails.
    if (offset > m_bytes.size() || length > m_bytes.size() - offset) {
        Fail("part of " + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
             " reaches past its " + std::to_string(m_bytes.size()) + " bytes");
    }
    return m_bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

CRecordView CRecordView::Sub(std::uint64_t offset, std::uint64_t size, const char* what) const
{
    // The child's file offset is the parent's plus offset, so errors inside it name absolute file
    // positions.
    return CRecordView(Part(offset, size, 1), m_fileOffset + offset, what);
}

std::uint16_t CRecordView::U16(std::uint64_t offset) const
{
    return DecodeLittleEndian<std::uint16_t>(Part(offset, 1, 2).data());
}

std::uint32_t CRecordView::U32(std::uint64_t offset) const
{
    return DecodeLittleEndian<std::uint32_t>(Part(offset, 1, 4).data());
}

std::uint64_t CRecordView::U64(std::uint64_t offset) const
{
    return DecodeLittleEndian<std::uint64_t>(Part(offset, 1, 8).data());
}

float CRecordView::F32(std::uint64_t offset) const
{
    return DecodeLittleEndian<float>(Part(offset, 1, 4).data());
}

double CRecordView::F64(std::uint64_t offset) const
{
    return DecodeLittleEndian<double>(Part(offset, 1, 8).data());
}

void CRecordView::ReadStringPart(std::string& text, std::uint64_t offset, std::uint64_t size) const
{
    // An offset or size of 0 means the string is absent, and text keeps whatever it held.
    if (offset == 0 || size == 0) {
        return;
    }
    const auto bytes = Part(offset, size, 1);
    std::size_t length = bytes.size();
    // Only trailing zero bytes are dropped; zeros inside the text are kept.
    while (length > 0 && bytes[length - 1] == 0) {
        --length;
    }
    text.assign(reinterpret_cast<const char*>(bytes.data()), length);
}

void CRecordView::Fail(const std::string& detail) const
{
    throw CQADOContentException(100, kSource, 95,
                                std::string("reading incomplete: ") + m_what + " at file offset " +
                                    std::to_string(m_fileOffset) + ": " + detail);
}

std::vector<std::uint64_t> DerivedPartSizes(const std::vector<std::uint64_t>& offsets, std::uint64_t end)
{
    // Each nonzero offset's part runs to the next nonzero offset after it, or to end. E.g. offsets
    // {16, 0, 40} with end 64 give sizes {24, 0, 24}. A following offset that is not larger gives
    // 0.
    std::vector<std::uint64_t> sizes(offsets.size(), 0);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] == 0) {
            continue;
        }
        std::uint64_t next = end;
        for (std::size_t k = i + 1; k < offsets.size(); ++k) {
            if (offsets[k] != 0) {
                next = offsets[k];
                break;
            }
        }
        sizes[i] = next > offsets[i] ? next - offsets[i] : 0;
    }
    return sizes;
}

CChildMap::CChildMap(const CRecordView& parent, std::uint64_t firstChild) : m_parent(parent)
{
    if (firstChild == 0) {
        return;
    }
    for (std::uint64_t position = firstChild; position < parent.Size();) {
        const std::uint32_t size = parent.U32(position);
        const std::uint16_t type = parent.U16(position + 4);
        // The loop advances by size, so a size below the head would stall or overlap the next
        // child, and one past the parent's remaining bytes would read outside it.
        if (size < kRecordHeadSize || size > parent.Size() - position) {
            parent.Fail("child record of type " + std::to_string(type) + " at offset " + std::to_string(position) +
                        " has the size " + std::to_string(size));
        }
        m_children.emplace(type, std::make_pair(position, std::uint64_t{size}));
        position += size;
    }
}

bool CChildMap::TakeFirst(std::uint16_t type, CRecordView& child)
{
    // Removing the entry makes a repeated call for the same type skip the child already handed
    // out.
    const auto it = m_children.find(type);
    if (it == m_children.end()) {
        return false;
    }
    child = m_parent.Sub(it->second.first, it->second.second, "child record");
    m_children.erase(it);
    return true;
}

std::vector<CRecordView> CChildMap::TakeAll(std::uint16_t type)
{
    std::vector<CRecordView> children;
    const auto [first, last] = m_children.equal_range(type);
    for (auto it = first; it != last; ++it) {
        children.push_back(m_parent.Sub(it->second.first, it->second.second, "child record"));
    }
    // Taken children are removed so later TakeFirst or TakeAll calls for the type find nothing.
    m_children.erase(first, last);
    return children;
}

void CRecordWriter::PutBytes(const void* bytes, std::size_t count)
{
    if (count != 0) {
        const auto* data = static_cast<const std::uint8_t*>(bytes);
        m_bytes.insert(m_bytes.end(), data, data + count);
    }
}

void CRecordWriter::PutText(const std::string& text)
{
    if (!text.empty()) {
        PutBytes(text.data(), text.size());
        // Non-empty text is stored with a trailing zero byte; empty text adds no bytes.
        m_bytes.push_back(0);
    }
}

void CheckFits(std::uint64_t value, std::uint64_t limit, const char* what)
{
    if (value > limit) {
        throw CQADOContentException(101, kSource, 158,
                                    std::string("TQF: ") + what + " (" + std::to_string(value) +
                                        ") does not fit its record field (at most " + std::to_string(limit) + ")");
    }
}

}  // namespace KVRA::QADO::TQF
