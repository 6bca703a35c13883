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
 *
 * Why a compress or decompress call failed: KVraCompressor_GetLastError gives a text for people, and
 * KVraCompressor_GetLastErrorCode (optional; a plug-in that exports it speaks the codes below) a code for
 * the program, asked with the same handle right after the failed call:
 *   KVRA_COMPRESSOR_ERROR_OUT_OF_MEMORY  the plug-in could not get the memory it needed: the program ends
 *                                        the conversion as it does where its own memory runs out;
 *   KVRA_COMPRESSOR_ERROR_DATA           the compressed bytes do not decode: the record that holds them is
 *                                        damaged, and what needs it is left out.
 * A plug-in without the export (built against the earlier interface), or one that gives another code, is
 * taken as before: its failure counts as bytes that do not decode, its text names it.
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

typedef int32_t KVraCompressorError;
#define KVRA_COMPRESSOR_ERROR_NONE 0
#define KVRA_COMPRESSOR_ERROR_DATA 1
#define KVRA_COMPRESSOR_ERROR_OUT_OF_MEMORY 2
/* KVraCompressor_GetLastErrorCode(handle) */
typedef KVraCompressorError (*KVraCompressor_LastErrorCodeFn)(KVraCompressorHandle handle);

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
