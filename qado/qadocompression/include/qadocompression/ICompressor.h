#pragma once
// A loaded compression plug-in for numeric arrays.

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace KVRA::QADO {

/// A compressor plug-in that ran out of memory (it said so by its error code): the machine's shortage, raised as
/// std::bad_alloc, which says the plug-in and its own text.
class CompressorOutOfMemory : public std::bad_alloc {
public:
    explicit CompressorOutOfMemory(const std::string& text) : m_text(text) {}
    const char* what() const noexcept override { return m_text.what(); }

private:
    std::runtime_error m_text;  ///< copied without allocating, as an exception must be
};

/// Numeric data types a compressor may handle (the codes of the spectrum data interfaces).
enum CompressorDataType : std::uint32_t {
    CompressorInt32 = 5,
    CompressorUInt32 = 6,
    CompressorInt64 = 7,
    CompressorReal32 = 9,
    CompressorReal64 = 10,
};

class ICompressor {
public:
    /// True and the plug-in's GUID text. A plug-in without the export raises CQADOCompressionException 1793.
    virtual bool GetGuid(std::string& guid) = 0;
    /// True and the plug-in's description; a missing export raises CQADOCompressionException 1793.
    virtual bool GetDescription(std::string& description) = 0;
    /// True when the plug-in has both the compress and the decompress function of the type code.
    virtual bool IsSupported(std::uint32_t dataType) = 0;

    /// Compresses `count` values. The compressed bytes stay owned by the compressor until its next
    /// call. A failure raises CQADOCompressionException: 1799 with the plug-in's own error text, or
    /// 1793 "Compress / Decompress" when it gives none; a plug-in that ran out of memory (its error code
    /// says so) raises CompressorOutOfMemory.
    virtual bool Compress(const double* values, std::uint32_t count, const std::uint8_t*& bytes,
                          std::uint32_t& byteCount) = 0;
    virtual bool Compress(const float* values, std::uint32_t count, const std::uint8_t*& bytes,
                          std::uint32_t& byteCount) = 0;
    virtual bool Compress(const std::int64_t* values, std::uint32_t count, const std::uint8_t*& bytes,
                          std::uint32_t& byteCount) = 0;
    virtual bool Compress(const std::uint32_t* values, std::uint32_t count, const std::uint8_t*& bytes,
                          std::uint32_t& byteCount) = 0;
    virtual bool Compress(const std::int32_t* values, std::uint32_t count, const std::uint8_t*& bytes,
                          std::uint32_t& byteCount) = 0;

    /// Replaces `values` by exactly the decoded values; failures raise as for Compress.
    virtual void Decompress(const std::vector<std::uint8_t>& bytes, std::vector<double>& values) = 0;
    virtual void Decompress(const std::vector<std::uint8_t>& bytes, std::vector<float>& values) = 0;
    virtual void Decompress(const std::vector<std::uint8_t>& bytes, std::vector<std::int64_t>& values) = 0;
    virtual void Decompress(const std::vector<std::uint8_t>& bytes, std::vector<std::uint32_t>& values) = 0;
    virtual void Decompress(const std::vector<std::uint8_t>& bytes, std::vector<std::int32_t>& values) = 0;

    virtual ~ICompressor() = default;
};

using ICompressorPtr = std::shared_ptr<ICompressor>;

}  // namespace KVRA::QADO
