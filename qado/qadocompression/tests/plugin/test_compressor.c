/* Compression plug-in used by the tests. "Compression" stores every value's bytes XOR 0x5A; a
 * compressed size that is no multiple of the element size is rejected with an error text and the code of
 * bytes that do not decode; memory that cannot be had fails the call with "out of memory" and its code.
 * Compile definitions select which exports exist:
 *   PLUGIN_GUID             the GUID text (required)
 *   PLUGIN_NO_TEXTS         no GetGUID, Description, GetLastError and GetLastErrorCode
 *   PLUGIN_TEXT_ONLY        no GetLastErrorCode, as a plug-in built before the error codes
 *   PLUGIN_NO_CREATE        no Create
 *   PLUGIN_NULL_HANDLE      Create gives NULL
 *   PLUGIN_INT32_COMPRESS   of the typed functions only CompressInt32
 *   PLUGIN_SHORTAGE_AT=N    the N-th decompress call of a handle finds no memory, as a machine out of memory
 *                           would fail its allocation */
#include "qadocompression/CompressorPluginApi.h"

#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

typedef struct {
    uint8_t* buffer;
    size_t size;
    const char* error;
    KVraCompressorError code;
    unsigned decompressions;
} Plugin;

#ifndef PLUGIN_NO_CREATE
EXPORT KVraCompressorHandle KVraCompressor_Create(void)
{
#ifdef PLUGIN_NULL_HANDLE
    return NULL;
#else
    return calloc(1, sizeof(Plugin));
#endif
}
#endif

EXPORT void KVraCompressor_Delete(KVraCompressorHandle handle)
{
    Plugin* plugin = (Plugin*)handle;
    if (plugin != NULL) {
        free(plugin->buffer);
        free(plugin);
    }
}

#ifndef PLUGIN_NO_TEXTS
EXPORT const char* KVraCompressor_GetGUID(void)
{
    return PLUGIN_GUID;
}

EXPORT const char* KVraCompressor_Description(void)
{
    return "test compressor " PLUGIN_GUID;
}

EXPORT const char* KVraCompressor_GetLastError(KVraCompressorHandle handle)
{
    return ((Plugin*)handle)->error;
}

#ifndef PLUGIN_TEXT_ONLY
EXPORT KVraCompressorError KVraCompressor_GetLastErrorCode(KVraCompressorHandle handle)
{
    return ((Plugin*)handle)->code;
}
#endif
#endif

static int Fail(Plugin* plugin, const char* error, KVraCompressorError code)
{
    plugin->error = error;
    plugin->code = code;
    return 0;
}

static int Transform(Plugin* plugin, const void* data, size_t size)
{
    uint8_t* buffer = (uint8_t*)realloc(plugin->buffer, size > 0 ? size : 1);
    size_t i;
    if (buffer == NULL) {
        return Fail(plugin, "out of memory", KVRA_COMPRESSOR_ERROR_OUT_OF_MEMORY);
    }
    plugin->buffer = buffer;
    plugin->size = size;
    for (i = 0; i < size; ++i) {
        buffer[i] = (uint8_t)(((const uint8_t*)data)[i] ^ 0x5A);
    }
    return 1;
}

/* Counts a decompress call; true when it is the one that finds no memory. */
__attribute__((unused)) static int Short(Plugin* plugin)
{
    ++plugin->decompressions;
#ifdef PLUGIN_SHORTAGE_AT
    return plugin->decompressions == PLUGIN_SHORTAGE_AT;
#else
    return 0;
#endif
}

#define COMPRESS(Name, T)                                                                            \
    EXPORT KVraCompressorResult KVraCompressor_Compress##Name(KVraCompressorHandle handle, const T* values, \
                                                              uint32_t count, const uint8_t** bytes,   \
                                                              uint32_t* byteCount)                     \
    {                                                                                                \
        Plugin* plugin = (Plugin*)handle;                                                            \
        if (!Transform(plugin, values, (size_t)count * sizeof(T))) {                                 \
            return 0;                                                                                \
        }                                                                                            \
        *bytes = plugin->buffer;                                                                     \
        *byteCount = (uint32_t)plugin->size;                                                         \
        return 1;                                                                                    \
    }

#define DECOMPRESS(Name, T)                                                                               \
    EXPORT KVraCompressorResult KVraCompressor_Decompress##Name(KVraCompressorHandle handle,             \
                                                                const uint8_t* bytes, uint32_t byteCount, \
                                                                const T** values, uint32_t* count)        \
    {                                                                                                     \
        Plugin* plugin = (Plugin*)handle;                                                                 \
        if (Short(plugin)) {                                                                              \
            return Fail(plugin, "out of memory", KVRA_COMPRESSOR_ERROR_OUT_OF_MEMORY);                    \
        }                                                                                                 \
        if (byteCount % sizeof(T) != 0) {                                                                 \
            return Fail(plugin, "compressed size is no multiple of the element size",                     \
                        KVRA_COMPRESSOR_ERROR_DATA);                                                      \
        }                                                                                                 \
        if (!Transform(plugin, bytes, byteCount)) {                                                       \
            return 0;                                                                                     \
        }                                                                                                 \
        *values = (const T*)(void*)plugin->buffer;                                                        \
        *count = byteCount / (uint32_t)sizeof(T);                                                         \
        return 1;                                                                                         \
    }

COMPRESS(Int32, int32_t)
#ifndef PLUGIN_INT32_COMPRESS
COMPRESS(UInt32, uint32_t)
COMPRESS(Int64, int64_t)
COMPRESS(Real32, float)
COMPRESS(Real64, double)
DECOMPRESS(Int32, int32_t)
DECOMPRESS(UInt32, uint32_t)
DECOMPRESS(Int64, int64_t)
DECOMPRESS(Real32, float)
DECOMPRESS(Real64, double)
#endif
