#pragma once
// One container file opened through a plain operating-system file descriptor with 64-bit positions.

#include <cstdint>
#include <string>

namespace KVRA::QADO::CONTAINER {

class CFileAccessLOWSTDIO {
public:
    static constexpr int InvalidHandle = -1;

    /// Access modes of Open.
    enum AccessMode : std::uint32_t {
        ReadShared = 0,        ///< read; the file must exist
        ReadWrite = 1,         ///< read and write; the file must exist
        WriteExisting = 2,     ///< write; the file must exist
        ReadWriteCreate = 3,   ///< read and write; created, or truncated when it exists
        WriteCreate = 4,       ///< write; created, or truncated when it exists
    };

    CFileAccessLOWSTDIO() = default;
    ~CFileAccessLOWSTDIO();
    CFileAccessLOWSTDIO(const CFileAccessLOWSTDIO&) = delete;
    CFileAccessLOWSTDIO& operator=(const CFileAccessLOWSTDIO&) = delete;
    CFileAccessLOWSTDIO(CFileAccessLOWSTDIO&& other) noexcept;
    CFileAccessLOWSTDIO& operator=(CFileAccessLOWSTDIO&& other) noexcept;

    /// True when the file is open afterwards. An already open file stays as it is (true). A mode of 5
    /// or more raises CQADOFileException 98 "invalid access mode" (file name = path); an operating-system
    /// failure only gives false.
    bool Open(const std::string& path, std::uint32_t mode);
    /// Takes over a descriptor that the caller opened (an open one is closed first); it is closed with this
    /// object.
    void Attach(int handle);
    /// True when an open descriptor was released; false when nothing was open.
    bool Close();
    bool IsOpen() const { return m_handle != InvalidHandle; }

    /// Position, length (the position is kept) and absolute seek. Failures raise CQADOFileException 116.
    std::uint64_t Tell() const;
    std::uint64_t GetLength() const;
    void Seek(std::uint64_t position);
    /// Bytes from the position to the end of the file (0 when the position is beyond it); failures raise
    /// CQADOFileException 116.
    std::uint64_t BytesLeft() const;

    /// The descriptor for direct reads and writes; InvalidHandle when none.
    int GetHandle() const { return m_handle; }

private:
    int m_handle = InvalidHandle;
};

}  // namespace KVRA::QADO::CONTAINER
