#pragma once
// Bounded reading of the records of "analysis.tqf": a record is read whole after its head was checked and its
// size was found inside the file, and every part inside it (offset + count x width) is checked against the
// record before anything is sized or copied. Later loaders use the same helper.

#include "tqflib/TqfRecord.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace KVRA::QADO::TQF {

/// The bytes of one record and where it started in its file. They lie in the read-ahead window of the file they
/// were read from and stay valid until that file is read again.
class CRecordBytes {
public:
    CRecordBytes() = default;
    CRecordBytes(std::span<const std::uint8_t> bytes, std::uint64_t fileOffset) : m_bytes(bytes), m_fileOffset(fileOffset)
    {
    }

    std::span<const std::uint8_t> Bytes() const noexcept { return m_bytes; }
    std::uint64_t FileOffset() const noexcept { return m_fileOffset; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::uint64_t m_fileOffset = 0;
};

/// Reads the record at the file position: its head is checked for `type` (code 8), its size must hold
/// `headSize` bytes and lie inside the file (else CQADOContentException 100 "reading incomplete: ..."). The
/// position is left at record start + size. Records read one after another cost one read of the file per
/// read-ahead window; nothing is copied or zero-filled.
CRecordBytes ReadRecord(CFileAccessLOWSTDIO& file, std::uint16_t type, std::size_t headSize);

/// A checked view of a record (or of a part of one) in memory.
class CRecordView {
public:
    CRecordView() = default;
    CRecordView(std::span<const std::uint8_t> bytes, std::uint64_t fileOffset, const char* what)
        : m_bytes(bytes), m_fileOffset(fileOffset), m_what(what)
    {
    }
    explicit CRecordView(const CRecordBytes& record, const char* what)
        : CRecordView(record.Bytes(), record.FileOffset(), what)
    {
    }

    std::size_t Size() const noexcept { return m_bytes.size(); }
    std::span<const std::uint8_t> Bytes() const noexcept { return m_bytes; }
    std::uint64_t FileOffset() const noexcept { return m_fileOffset; }

    /// The `count` x `width` bytes at `offset`; raises CQADOContentException 100 when they do not all lie
    /// inside the view (the product saturates, so no count can wrap around).
    std::span<const std::uint8_t> Part(std::uint64_t offset, std::uint64_t count, std::uint64_t width) const;
    /// The view of `size` bytes at `offset`, checked the same way.
    CRecordView Sub(std::uint64_t offset, std::uint64_t size, const char* what) const;

    std::uint8_t U8(std::uint64_t offset) const { return Part(offset, 1, 1)[0]; }
    std::uint16_t U16(std::uint64_t offset) const;
    std::uint32_t U32(std::uint64_t offset) const;
    std::int32_t I32(std::uint64_t offset) const { return static_cast<std::int32_t>(U32(offset)); }
    std::uint64_t U64(std::uint64_t offset) const;
    float F32(std::uint64_t offset) const;
    double F64(std::uint64_t offset) const;

    /// A text part: nothing when offset or size is 0 (the text is left unchanged); else its bytes with the
    /// trailing NUL bytes removed.
    void ReadStringPart(std::string& text, std::uint64_t offset, std::uint64_t size) const;

    /// Walks `count` entries from `first`, each starting with its own u16 size (at least `minimum`, inside the
    /// view); `visit` gets the view of each entry. Nothing happens when `first` or `count` is 0.
    template <class Visit>
    void WalkEntries(std::uint64_t first, std::uint32_t count, std::uint16_t minimum, const char* what,
                     Visit visit) const;

    /// Raises CQADOContentException 100 "reading incomplete: <what> <detail>".
    [[noreturn]] void Fail(const std::string& detail) const;

private:
    std::span<const std::uint8_t> m_bytes;
    std::uint64_t m_fileOffset = 0;
    const char* m_what = "record";
};

/// Sizes of text parts whose lengths are not stored: the next non-zero offset after a text (or `end` after the
/// last) minus its own offset when that is positive, else 0; a text at offset 0 has size 0.
std::vector<std::uint64_t> DerivedPartSizes(const std::vector<std::uint64_t>& offsets, std::uint64_t end);

/// Child records of a parent: record type -> offset of the child inside the parent, in file order.
class CChildMap {
public:
    /// Walks the children from `firstChild` to the end of the parent. A child whose size is below 8 or that
    /// reaches past the parent's end is a content error (the walk can neither loop nor leave the record).
    CChildMap(const CRecordView& parent, std::uint64_t firstChild);

    /// Removes and returns the first child of the type; false when there is none.
    bool TakeFirst(std::uint16_t type, CRecordView& child);
    /// Removes and returns every child of the type, in file order.
    std::vector<CRecordView> TakeAll(std::uint16_t type);

private:
    const CRecordView& m_parent;
    std::multimap<std::uint16_t, std::pair<std::uint64_t, std::uint64_t>> m_children;  // type -> (offset, size)
};

/// Appends little-endian values while a record is encoded; fields are patched at explicit offsets.
class CRecordWriter {
public:
    template <class T>
    void Put(T value);
    void PutBytes(const void* bytes, std::size_t count);
    /// A text with its NUL; nothing for an empty text.
    void PutText(const std::string& text);
    void PutZeros(std::size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }
    template <class T>
    void PutAt(std::size_t offset, T value);

    std::size_t Size() const noexcept { return m_bytes.size(); }
    const std::vector<std::uint8_t>& Bytes() const noexcept { return m_bytes; }
    std::vector<std::uint8_t>& Bytes() noexcept { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

/// Refuses a value that does not fit its stored width: CQADOContentException 101
/// "TQF: <what> does not fit its record field".
void CheckFits(std::uint64_t value, std::uint64_t limit, const char* what);

}  // namespace KVRA::QADO::TQF

#include "ztl/LittleEndian.h"

namespace KVRA::QADO::TQF {

template <class Visit>
void CRecordView::WalkEntries(std::uint64_t first, std::uint32_t count, std::uint16_t minimum, const char* what,
                              Visit visit) const
{
    if (first == 0) {
        return;
    }
    std::uint64_t position = first;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint16_t size = U16(position);
        if (size < minimum) {
            Fail(std::string(what) + " of " + std::to_string(size) + " bytes");
        }
        visit(Sub(position, size, what));
        position += size;
    }
}

template <class T>
void CRecordWriter::Put(T value)
{
    KVRA::ZTL::GENERIC::AppendLittleEndian(m_bytes, value);
}

template <class T>
void CRecordWriter::PutAt(std::size_t offset, T value)
{
    KVRA::ZTL::GENERIC::StoreLittleEndianAt(std::span<std::uint8_t>(m_bytes), offset, value);
}

}  // namespace KVRA::QADO::TQF
