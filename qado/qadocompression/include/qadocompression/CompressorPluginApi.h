/* Exported functions of a compression plug-in library.
 *
 * A plug-in is a shared library named "COMPRESSOR_<GUID>.so" (letter case free, the GUID as 36
 * characters without braces). It exports these plain C functions; only Create and Delete are
 * required, every other one may be missing (the matching operation then fails or is unsupported).
 *
 * The handle is a pointer-sized value only the plug-in interprets; NULL means failure. Texts are
 * NUL-terminated and stay owned by the plug-in. Results are one byte, nonzero for success. Output
 * buffers (compressed bytes, decompressed values) stay owned by the plug-in until the next call with
 * the same handle; the caller copies them at once.
 */
#ifndef QADOCOMPRESSION_COMPRESSOR_PLUGIN_API_H
#define QADOCOMPRESSION_COMPRESSOR_PLUGIN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* KVraCompressorHandle;
typedef uint8_t KVraCompressorResult;

typedef KVraCompressorHandle (*KVraCompressor_CreateFn)(void);
typedef void (*KVraCompressor_DeleteFn)(KVraCompressorHandle handle);
typedef const char* (*KVraCompressor_TextFn)(void);
typedef const char* (*KVraCompressor_LastErrorFn)(KVraCompressorHandle handle);

/* KVraCompressor_Compress<Type>(handle, values, count, &bytes, &byteCount) */
#define KVRA_COMPRESSOR_COMPRESS_FN(Name, T)                                                            \
    typedef KVraCompressorResult (*Name)(KVraCompressorHandle handle, const T* values, uint32_t count, \
                                         const uint8_t** bytes, uint32_t* byteCount)
/* KVraCompressor_Decompress<Type>(handle, bytes, byteCount, &values, &count) */
#define KVRA_COMPRESSOR_DECOMPRESS_FN(Name, T)                                                                 \
    typedef KVraCompressorResult (*Name)(KVraCompressorHandle handle, const uint8_t* bytes, uint32_t byteCount, \
                                         const T** values, uint32_t* count)

KVRA_COMPRESSOR_COMPRESS_FN(KVraCompressor_CompressInt32Fn, int32_t);
KVRA_COMPRESSOR_COMPRESS_FN(KVraCompressor_CompressUInt32Fn, uint32_t);
KVRA_COMPRESSOR_COMPRESS_FN(KVraCompressor_CompressInt64Fn, int64_t);
KVRA_COMPRESSOR_COMPRESS_FN(KVraCompressor_CompressReal32Fn, float);
KVRA_COMPRESSOR_COMPRESS_FN(KVraCompressor_CompressReal64Fn, double);
KVRA_COMPRESSOR_DECOMPRESS_FN(KVraCompressor_DecompressInt32Fn, int32_t);
KVRA_COMPRESSOR_DECOMPRESS_FN(KVraCompressor_DecompressUInt32Fn, uint32_t);
KVRA_COMPRESSOR_DECOMPRESS_FN(KVraCompressor_DecompressInt64Fn, int64_t);
KVRA_COMPRESSOR_DECOMPRESS_FN(KVraCompressor_DecompressReal32Fn, float);
KVRA_COMPRESSOR_DECOMPRESS_FN(KVraCompressor_DecompressReal64Fn, double);

#ifdef __cplusplus
}
#endif

#endif
