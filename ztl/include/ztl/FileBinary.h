#pragma once
// File streams of the foundation library. Every failure is a std::ios_base::failure carrying the
// error code of the standard stream category.

#include <cstdint>
#include <fstream>
#include <string>

#include "ztl/BinaryStream.h"
#include "ztl/PosixFile.h"

namespace KVRA::ZTL::GENERIC {

/// Open modes of the file streams.
enum EFileOpenMode : std::uint32_t {
    FILE_MODE_APPEND = 1,     ///< output, append
    FILE_MODE_OVERWRITE = 2,  ///< output, truncate
    FILE_MODE_READ = 3,       ///< input
    FILE_MODE_READ_AT_END = 4 ///< input, positioned at the end
};

/// Reads a file (modes 3 and 4). The file is opened once, as an input (ztl/PosixFile.h: never waiting on a FIFO,
/// only a regular file), and read and measured through that descriptor; its name is never looked up again.
class IFileBinary : public IRanAccessBinary {
public:
    explicit IFileBinary(std::string path, std::uint32_t mode = FILE_MODE_READ);
    ~IFileBinary() override;
    IFileBinary(const IFileBinary&) = delete;
    IFileBinary& operator=(const IFileBinary&) = delete;

    void Read(void* destination, std::uint32_t count) override;
    std::uint32_t ReadSome(void* destination, std::uint32_t count) override;
    void Skip(std::uint32_t count) override;
    bool IsEof() override;
    bool CheckReadable(std::uint64_t count) override;
    std::int64_t GetReadPos() override;
    void SetReadPos(std::uint32_t origin, std::int64_t offset) override;
    std::int64_t GetSize() override;
    using IRanAccessBinary::SetReadPos;

    const std::string& GetPath() const noexcept { return m_path; }

private:
    std::string m_path;
    int m_descriptor = -1;  // m_stream's
    detail::DescriptorInput m_stream;
};

/// Writes a file (modes 1 and 2).
class OFileBinary : public ORanAccessBinary {
public:
    OFileBinary(std::string path, std::uint32_t mode);
    ~OFileBinary() override = default;
    OFileBinary(const OFileBinary&) = delete;
    OFileBinary& operator=(const OFileBinary&) = delete;

    void Write(const void* source, std::uint32_t count) override;
    std::int64_t GetWritePos() override;
    void SetWritePos(std::uint32_t origin, std::int64_t offset) override;
    /// Size of the file including everything written so far.
    std::int64_t GetSize() override;

    const std::string& GetPath() const noexcept { return m_path; }

private:
    std::string m_path;
    std::ofstream m_stream;
};

}  // namespace KVRA::ZTL::GENERIC
