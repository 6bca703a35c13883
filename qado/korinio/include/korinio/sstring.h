#pragma once
// Bounded string helpers of the KORIN output layer. All work on NUL-terminated character strings; `size` is
// the buffer size in bytes including the terminating NUL, and no helper ever writes beyond it.

#include <cstddef>

namespace KVRA::KORINIO {

/// Copies the source; its length, or -1 when it has `size` characters or more (then the first size - 1
/// characters and a NUL are written).
int BoundedCopy(char* destination, const char* source, int size);

/// Appends the source; the new length, or -1 when the result does not fit (as much as fits is appended).
int BoundedAppend(char* destination, const char* source, int size);

/// Copies the first `count` characters (fewer when the source is shorter, never more than size - 1) and a
/// NUL; the number copied, or -1 when that is neither `count` nor the source's length.
int BoundedCopyN(char* destination, const char* source, int count, int size);

/// Inserts the text at `position` (at most the current length); the new length, or -1 when the position or
/// the current length exceed size - 1 or the result had to be cut.
int BoundedInsert(char* destination, const char* text, int position, int size);

/// printf-style formatting into the buffer. Conversions: flags "-+ #", width (digits or "*"), precision
/// ("." with digits, "-" digits or "*"), length "l" or "h", and s c d u o x f g e in either case; "%%"
/// writes "%". The length written; -1 when the output was cut to fit; -2 when size is below 1 or the format
/// holds another conversion (the text before it is written).
int BoundedPrint(char* buffer, int size, const char* format, ...);

/// The number at the start of the text (decimal with fraction and exponent, "0x" hexadecimal of at most 8
/// digits, "0" octal; a leading "-" negates, "+" is not accepted; hexadecimal and octal values are signed
/// 32-bit, overlong ones -1). `end` receives the position behind it, or the text itself when there is no
/// number (the result is then 0).
double ReadNumber(const char* text, const char** end);

/// The allocation pair of the formatter's large temporary buffers; they pass through to the heap.
void* MallocV(std::size_t size, const char* sourceFile, int line);
void FreeV(void* block, const char* sourceFile, int line);

}  // namespace KVRA::KORINIO
