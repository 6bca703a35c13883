/*
 * Declares the ICompressor that owns one library opened with dlopen and one handle from its Create
 * export, both held until destruction. Export addresses are kept in three places: Create and
 * Delete resolved by the constructor, the two error exports resolved on the first failure, and the
 * per-type pairs stored by IsSupported.
 */
#pragma once
// One loaded compression plug-in library with its open plug-in handle.

#include "qadocompression/CompressorPluginApi.h"
#include "qadocompression/ICompressor.h"

#include <filesystem>
#include <string>

namespace KVRA::QADO {

class CompressionImpl final : public ICompressor {
public:
    /// Loads the library and creates the plug-in handle; see CompressorManager::GetCompressor for the
    /// errors.
    explicit CompressionImpl(const std::filesystem::path& path);
    ~CompressionImpl() override;
    // Copies are deleted because two objects would delete the same handle and close the library
    // twice.
    CompressionImpl(const CompressionImpl&) = delete;
    CompressionImpl& operator=(const CompressionImpl&) = delete;

    bool GetGuid(std::string& guid) override;
    bool GetDescription(std::string& description) override;
    bool IsSupported(std::uint32_t dataType) override;

    bool Compress(const double* values, std::uint32_t count, const std::uint8_t*& bytes,
                  std::uint32_t& byteCount) override;
    bool Compress(const float* values, std::uint32_t count, const std::uint8_t*& bytes,
                  std::uint32_t& byteCount) override;
    bool Compress(const std::int64_t* values, std::uint32_t count, const std::uint8_t*& bytes,
                  std::uint32_t& byteCount) override;
    bool Compress(const std::uint32_t* values, std::uint32_t count, const std::uint8_t*& bytes,
                  std::uint32_t& byteCount) override;
    bool Compress(const std::int32_t* values, std::uint32_t count, const std::uint8_t*& bytes,
                  std::uint32_t& byteCount) override;

    void Decompress(const std::vector<std::uint8_t>& bytes, std::vector<double>& values) override;
    void Decompress(const std::vector<std::uint8_t>& bytes, std::vector<float>& values) override;
    void Decompress(const std::vector<std::uint8_t>& bytes, std::vector<std::int64_t>& values) override;
    void Decompress(const std::vector<std::uint8_t>& bytes, std::vector<std::uint32_t>& values) override;
    void Decompress(const std::vector<std::uint8_t>& bytes, std::vector<std::int32_t>& values) override;

private:
    // Export addresses for one type code; both stay null until IsSupported stores them.
    struct TypeFunctions {
        void* compress = nullptr;
        void* decompress = nullptr;
    };
    // Slot of a type code in the order Int32, UInt32, Int64, Real32, Real64; -1 when unsupported.
    static int Slot(std::uint32_t dataType);

    void* Lookup(const char* name) const;
    /// The plug-in's GUID text; empty when its export is missing.
    std::string GuidText() const;
    // Always throws, so a typed call can use its outputs right after the failure check.
    [[noreturn]] void RaiseCallFailure();

    template <typename T>
    bool CompressTyped(std::uint32_t dataType, const T* values, std::uint32_t count, const std::uint8_t*& bytes,
                       std::uint32_t& byteCount);
    template <typename T>
    void DecompressTyped(std::uint32_t dataType, const std::vector<std::uint8_t>& bytes, std::vector<T>& values);

    // Both are non-null once the constructor returns; the destructor calls m_delete without
    // checking it.
    KVraCompressor_CreateFn m_create = nullptr;
    KVraCompressor_DeleteFn m_delete = nullptr;
    // Resolved by RaiseCallFailure on the first failure; they stay null while the plug-in lacks
    // these exports.
    KVraCompressor_LastErrorFn m_lastError = nullptr;
    KVraCompressor_LastErrorCodeFn m_lastErrorCode = nullptr;
    // Indexed by Slot, in the same order as kTypeNames.
    TypeFunctions m_functions[5];
    KVraCompressorHandle m_handle = nullptr;
    void* m_library = nullptr;
};

}  // namespace KVRA::QADO
