#pragma once
// One container file opened through a plain operating-system file descriptor with 64-bit positions.
//
// The object keeps the file position itself: reads and writes name their offset (pread, pwrite), so telling and
// seeking cost no system call. Small reads go through a read-ahead window, so that records read one after another
// cost one system call per window instead of one or more per record. The window holds only bytes the file had
// when they were read; a read past its end reads the file again, so a file that an acquisition appends to is seen
// growing. Bytes of the file are never assumed to change once written (containers are appended to; the few
// bytes a writer rewrites at the start of "analysis.tqf" are read only while an analysis is opened).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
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

    /// Bytes a read-ahead fetches at least when reads follow one another through the file.
    static constexpr std::size_t kReadAhead = std::size_t{256} << 10;

    CFileAccessLOWSTDIO() = default;
    ~CFileAccessLOWSTDIO();
    CFileAccessLOWSTDIO(const CFileAccessLOWSTDIO&) = delete;
    CFileAccessLOWSTDIO& operator=(const CFileAccessLOWSTDIO&) = delete;
    CFileAccessLOWSTDIO(CFileAccessLOWSTDIO&& other) noexcept;
    CFileAccessLOWSTDIO& operator=(CFileAccessLOWSTDIO&& other) noexcept;

    /// True when the file is open afterwards (position 0). An already open file stays as it is (true). A mode
    /// of 5 or more raises CQADOFileException 98 "invalid access mode" (file name = path); an operating-system
    /// failure only gives false.
    bool Open(const std::string& path, std::uint32_t mode);
    /// Takes over a descriptor that the caller opened (an open one is closed first), at the descriptor's
    /// position; it is closed with this object.
    void Attach(int handle);
    /// True when an open descriptor was released; false when nothing was open.
    bool Close();
    bool IsOpen() const { return m_handle != InvalidHandle; }
    /// The path the file was opened with (empty for an attached descriptor), for error texts.
    const std::string& GetPath() const { return m_path; }

    /// Position, length (the position is kept) and absolute seek. Failures (no open file, a length the system
    /// does not report, a position beyond what the system can address) raise CQADOFileException 116 naming the
    /// path the file was opened with and what went wrong.
    std::uint64_t Tell() const;
    std::uint64_t GetLength() const;
    void Seek(std::uint64_t position);
    /// Bytes from the position to the end of the file (0 when the position is beyond it); failures raise
    /// CQADOFileException 116.
    std::uint64_t BytesLeft() const;

    /// Reads up to `count` bytes at the position and advances by what was read: the number of bytes, 0 at the
    /// end of the file, -1 when the read fails.
    std::int64_t Read(void* destination, std::size_t count);
    /// Writes up to `count` bytes at the position and advances: the number written, -1 when the write fails.
    std::int64_t Write(const void* source, std::size_t count);
    /// The next `count` bytes of the file without copying them (fewer when the file ends before), and advances by
    /// as many. The view lies in the read-ahead window and stays valid until the next call that reads, writes or
    /// closes. A request larger than the window is checked against the file's length before the window grows, so
    /// nothing larger than the rest of the file is allocated. False (view empty) when a read fails.
    bool ReadView(std::size_t count, std::span<const std::uint8_t>& view);

    /// Lets go of a window that a large request made larger than the read-ahead (a table read once); the next
    /// read makes a window of the usual size.
    void TrimWindow() noexcept;

    /// The descriptor for status queries and locks; reads and writes go through this object (its position is
    /// not the descriptor's). InvalidHandle when none.
    int GetHandle() const { return m_handle; }

private:
    bool Fill(std::size_t count);
    void DropWindow() noexcept { m_windowSize = 0; }

    int m_handle = InvalidHandle;
    std::uint64_t m_position = 0;
    std::unique_ptr<std::uint8_t[]> m_window;
    std::size_t m_windowCapacity = 0;
    std::uint64_t m_windowStart = 0;
    std::size_t m_windowSize = 0;
    std::string m_path;  ///< as opened; empty for an attached descriptor
};

}  // namespace KVRA::QADO::CONTAINER
