/*
 * Loads one compression plug-in library with dlopen, finds its C exports by name and forwards each
 * typed Compress and Decompress to the matching export through one template per direction. The
 * constructor creates the plug-in handle and the destructor deletes it before closing the library,
 * so every call in between uses the same handle. Slot maps a type code to an index 0 to 4 that
 * selects both the export names in kTypeNames and the per-type address cache filled by
 * IsSupported. A typed call uses the cached address when present and otherwise looks the name up
 * again. Each failed call ends in RaiseCallFailure, which turns the plug-in's error code and text
 * into CompressorOutOfMemory or CQADOCompressionException.
 */
#include "CompressionImpl.h"

#include "qadodef/QADOException.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace KVRA::QADO {

namespace {

// Passed as the source name to each CQADOCompressionException thrown here.
constexpr const char* kSourceFile = "CompressionImpl.cpp";
// Code 1793 is raised where an export or an error text is missing, and code 1799 where the plug-in
// gave its own error text.
constexpr std::int32_t kCodeMissing = 1793;
constexpr std::int32_t kCodePluginError = 1799;

struct TypeNames {
    const char* compress;
    const char* decompress;
};

// Indexed by Slot, so the row order must match Slot's switch; for example CompressorReal32 (9)
// gives slot 3 and the export "KVraCompressor_CompressReal32".
constexpr TypeNames kTypeNames[5] = {
    {"KVraCompressor_CompressInt32", "KVraCompressor_DecompressInt32"},
    {"KVraCompressor_CompressUInt32", "KVraCompressor_DecompressUInt32"},
    {"KVraCompressor_CompressInt64", "KVraCompressor_DecompressInt64"},
    {"KVraCompressor_CompressReal32", "KVraCompressor_DecompressReal32"},
    {"KVraCompressor_CompressReal64", "KVraCompressor_DecompressReal64"},
};

// Turns the void* from dlsym into a function pointer by copying its bytes; the static_assert
// limits the build to platforms where both pointers have the same size.
template <typename Fn>
Fn As(void* address)
{
    Fn fn = nullptr;
    static_assert(sizeof(fn) == sizeof(address));
    std::memcpy(&fn, &address, sizeof(fn));
    return fn;
}

// Gives an empty string for a null plug-in text, so no std::string is ever built from a null
// pointer.
std::string Text(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

CompressionImpl::CompressionImpl(const std::filesystem::path& path)
{
    // RTLD_NOW resolves the library's own symbols at load time, so an unresolved one fails here
    // rather than inside a later call; RTLD_LOCAL keeps its symbols out of libraries loaded
    // afterwards.
    m_library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr) {
        // Read at once, since the next dl call would replace the message.
        const char* reason = ::dlerror();
        throw std::runtime_error(std::string("could not load compression dll: ") + "\nLoading dll " + path.string() +
                                 " failed with system error " + Text(reason));
    }
    m_create = As<KVraCompressor_CreateFn>(Lookup("KVraCompressor_Create"));
    m_delete = As<KVraCompressor_DeleteFn>(Lookup("KVraCompressor_Delete"));
    // A throwing constructor runs no destructor, so each failure path closes the library itself
    // before throwing.
    if (m_create == nullptr || m_delete == nullptr) {
        // Taken before dlclose because GuidText calls into the library.
        const std::string guid = GuidText();
        ::dlclose(m_library);
        throw std::invalid_argument("invalid compression dll (missing functions): " + guid);
    }
    // Reached only once both Create and Delete exist, so the destructor can always delete the
    // handle.
    m_handle = m_create();
    if (m_handle == nullptr) {
        const std::string guid = GuidText();
        ::dlclose(m_library);
        throw std::invalid_argument("invalid compressor handle for: " + guid);
    }
}

CompressionImpl::~CompressionImpl()
{
    // The handle is deleted before the library closes, since Delete's code lives in that library.
    m_delete(m_handle);
    ::dlclose(m_library);
}

void* CompressionImpl::Lookup(const char* name) const
{
    return ::dlsym(m_library, name);
}

// Unlike GetGuid it returns empty instead of throwing, because it only names the plug-in inside
// other errors.
std::string CompressionImpl::GuidText() const
{
    const auto fn = As<KVraCompressor_TextFn>(Lookup("KVraCompressor_GetGUID"));
    return fn != nullptr ? Text(fn()) : std::string();
}

bool CompressionImpl::GetGuid(std::string& guid)
{
    const auto fn = As<KVraCompressor_TextFn>(Lookup("KVraCompressor_GetGUID"));
    if (fn == nullptr) {
        throw CQADOCompressionException(kCodeMissing, kSourceFile, 20, "CompressionImpl::GetGuid", "");
    }
    guid = Text(fn());
    return true;
}

bool CompressionImpl::GetDescription(std::string& description)
{
    const auto fn = As<KVraCompressor_TextFn>(Lookup("KVraCompressor_Description"));
    if (fn == nullptr) {
        throw CQADOCompressionException(kCodeMissing, kSourceFile, 31, "CompressionImpl::GetDescription",
                                        GuidText());
    }
    description = Text(fn());
    return true;
}

int CompressionImpl::Slot(std::uint32_t dataType)
{
    switch (dataType) {
    case CompressorInt32:
        return 0;
    case CompressorUInt32:
        return 1;
    case CompressorInt64:
        return 2;
    case CompressorReal32:
        return 3;
    case CompressorReal64:
        return 4;
    default:
        return -1;
    }
}

// Looks both names up again on every call and overwrites the cache for that slot; an unknown code
// returns false and leaves the cache alone.
bool CompressionImpl::IsSupported(std::uint32_t dataType)
{
    const int slot = Slot(dataType);
    if (slot < 0) {
        return false;
    }
    TypeFunctions& functions = m_functions[slot];
    functions.compress = Lookup(kTypeNames[slot].compress);
    functions.decompress = Lookup(kTypeNames[slot].decompress);
    return functions.compress != nullptr && functions.decompress != nullptr;
}

// Resolves the two error exports on first use and keeps them for later failures. The text is taken
// first and then the code; only a code equal to KVRA_COMPRESSOR_ERROR_OUT_OF_MEMORY gives
// CompressorOutOfMemory, worded "the compressor plug-in <guid>: <text>", or "... ran out of
// memory" when the text is empty.
void CompressionImpl::RaiseCallFailure()
{
    if (m_lastError == nullptr) {
        m_lastError = As<KVraCompressor_LastErrorFn>(Lookup("KVraCompressor_GetLastError"));
    }
    if (m_lastErrorCode == nullptr) {
        m_lastErrorCode = As<KVraCompressor_LastErrorCodeFn>(Lookup("KVraCompressor_GetLastErrorCode"));
    }
    const char* lastError = (m_handle != nullptr && m_lastError != nullptr) ? m_lastError(m_handle) : nullptr;
    // Only a plug-in that speaks the error codes tells its own shortage apart from bytes that do not decode.
    if (m_handle != nullptr && m_lastErrorCode != nullptr &&
        m_lastErrorCode(m_handle) == KVRA_COMPRESSOR_ERROR_OUT_OF_MEMORY) {
        const std::string guid = GuidText();
        const std::string plugin = "the compressor plug-in" + (guid.empty() ? std::string() : " " + guid);
        throw CompressorOutOfMemory(lastError != nullptr && *lastError != '\0' ? plugin + ": " + lastError
                                                                                : plugin + " ran out of memory");
    }
    const std::string guid = GuidText();
    // Code 1799 needs both the GetGUID export and a non-null text; a text from a plug-in without
    // GetGUID falls through to 1793, as does a missing text.
    const bool hasGuid = Lookup("KVraCompressor_GetGUID") != nullptr;
    if (hasGuid && lastError != nullptr) {
        throw CQADOCompressionException(kCodePluginError, kSourceFile, 212, lastError, guid);
    }
    throw CQADOCompressionException(kCodeMissing, kSourceFile, 208, "Compress / Decompress", guid);
}

// Fn mirrors the compress signature of the plug-in API. The outputs are written only on success,
// because a failure throws first. Each caller passes one of the five known codes, so slot is never
// -1 here.
template <typename T>
bool CompressionImpl::CompressTyped(std::uint32_t dataType, const T* values, std::uint32_t count,
                                    const std::uint8_t*& bytes, std::uint32_t& byteCount)
{
    using Fn = KVraCompressorResult (*)(KVraCompressorHandle, const T*, std::uint32_t, const std::uint8_t**,
                                        std::uint32_t*);
    const int slot = Slot(dataType);
    void* address = m_functions[slot].compress;
    if (address == nullptr) {
        address = Lookup(kTypeNames[slot].compress);
    }
    const Fn fn = As<Fn>(address);
    const std::uint8_t* out = nullptr;
    std::uint32_t outCount = 0;
    // The handle and the function are checked before the call; a nonzero result that reports a
    // nonzero count with a null buffer also counts as a failure, while a null buffer with count 0
    // passes as an empty result.
    if (m_handle == nullptr || fn == nullptr || fn(m_handle, values, count, &out, &outCount) == 0 ||
        (out == nullptr && outCount != 0)) {
        RaiseCallFailure();
    }
    bytes = out;
    byteCount = outCount;
    return true;
}

template <typename T>
void CompressionImpl::DecompressTyped(std::uint32_t dataType, const std::vector<std::uint8_t>& bytes,
                                      std::vector<T>& values)
{
    using Fn = KVraCompressorResult (*)(KVraCompressorHandle, const std::uint8_t*, std::uint32_t, const T**,
                                        std::uint32_t*);
    const int slot = Slot(dataType);
    void* address = m_functions[slot].decompress;
    if (address == nullptr) {
        address = Lookup(kTypeNames[slot].decompress);
    }
    const Fn fn = As<Fn>(address);
    const T* out = nullptr;
    std::uint32_t outCount = 0;
    // The API takes a 32-bit byte count, so larger inputs are refused before the call instead of
    // being cut short.
    if (m_handle == nullptr || fn == nullptr || bytes.size() > 0xFFFFFFFFu ||
        fn(m_handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &out, &outCount) == 0 ||
        (out == nullptr && outCount != 0)) {
        RaiseCallFailure();
    }
    // Copied at once because the plug-in owns its output buffer only until the next call with this
    // handle; out null with count 0 leaves values empty.
    values.assign(out, out + outCount);
}

// Each overload maps its element type to a type code, for example double to CompressorReal64 and
// so slot 4.
bool CompressionImpl::Compress(const double* values, std::uint32_t count, const std::uint8_t*& bytes,
                               std::uint32_t& byteCount)
{
    return CompressTyped(CompressorReal64, values, count, bytes, byteCount);
}

bool CompressionImpl::Compress(const float* values, std::uint32_t count, const std::uint8_t*& bytes,
                               std::uint32_t& byteCount)
{
    return CompressTyped(CompressorReal32, values, count, bytes, byteCount);
}

bool CompressionImpl::Compress(const std::int64_t* values, std::uint32_t count, const std::uint8_t*& bytes,
                               std::uint32_t& byteCount)
{
    return CompressTyped(CompressorInt64, values, count, bytes, byteCount);
}

bool CompressionImpl::Compress(const std::uint32_t* values, std::uint32_t count, const std::uint8_t*& bytes,
                               std::uint32_t& byteCount)
{
    return CompressTyped(CompressorUInt32, values, count, bytes, byteCount);
}

bool CompressionImpl::Compress(const std::int32_t* values, std::uint32_t count, const std::uint8_t*& bytes,
                               std::uint32_t& byteCount)
{
    return CompressTyped(CompressorInt32, values, count, bytes, byteCount);
}

// Same mapping as the Compress overloads, with float to CompressorReal32 and the integer types to
// their own codes.
void CompressionImpl::Decompress(const std::vector<std::uint8_t>& bytes, std::vector<double>& values)
{
    DecompressTyped(CompressorReal64, bytes, values);
}

void CompressionImpl::Decompress(const std::vector<std::uint8_t>& bytes, std::vector<float>& values)
{
    DecompressTyped(CompressorReal32, bytes, values);
}

void CompressionImpl::Decompress(const std::vector<std::uint8_t>& bytes, std::vector<std::int64_t>& values)
{
    DecompressTyped(CompressorInt64, bytes, values);
}

void CompressionImpl::Decompress(const std::vector<std::uint8_t>& bytes, std::vector<std::uint32_t>& values)
{
    DecompressTyped(CompressorUInt32, bytes, values);
}

void CompressionImpl::Decompress(const std::vector<std::uint8_t>& bytes, std::vector<std::int32_t>& values)
{
    DecompressTyped(CompressorInt32, bytes, values);
}

}  // namespace KVRA::QADO
