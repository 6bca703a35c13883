/* Compression plug-in used by the tests. "Compression" stores every value's bytes XOR 0x5A; a
 * compressed size that is no multiple of the element size is rejected with an error text.
 * Compile definitions select which exports exist:
 *   PLUGIN_GUID             the GUID text (required)
 *   PLUGIN_NO_TEXTS         no GetGUID, Description and GetLastError
 *   PLUGIN_NO_CREATE        no Create
 *   PLUGIN_NULL_HANDLE      Create gives NULL
 *   PLUGIN_INT32_COMPRESS   of the typed functions only CompressInt32 */
#include "qadocompression/CompressorPluginApi.h"

#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

typedef struct {
    uint8_t* buffer;
    size_t size;
    const char* error;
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
#endif

static int Transform(Plugin* plugin, const void* data, size_t size)
{
    uint8_t* buffer = (uint8_t*)realloc(plugin->buffer, size > 0 ? size : 1);
    size_t i;
    if (buffer == NULL) {
        plugin->error = "out of memory";
        return 0;
    }
    plugin->buffer = buffer;
    plugin->size = size;
    for (i = 0; i < size; ++i) {
        buffer[i] = (uint8_t)(((const uint8_t*)data)[i] ^ 0x5A);
    }
    return 1;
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
        if (byteCount % sizeof(T) != 0) {                                                                 \
            plugin->error = "compressed size is no multiple of the element size";                        \
            return 0;                                                                                     \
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
