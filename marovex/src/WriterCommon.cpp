/*
 * Holds the process-wide output state and writes the outputs' text to one file descriptor. Writes
 * go straight to the file, or, while any BufferedOutput object is alive, into a pending buffer
 * that FlushOutput hands to WriteAll once 1 MiB has collected. While buffering, the buffer also
 * tracks the file position after its last flush, so GetOutputPosition can answer without asking
 * the file. ReplaceWrittenText edits text already in the file by shifting its tail and truncating,
 * and an OutputTap sees each block WriteAll sends. The rest formats numbers, durations, digests,
 * Base64 and paths into the texts the writers put out.
 */
#include "marovex/WriterCommon.h"

#include "Utf8.h"
#include "ztl/PosixFile.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace KVRA::MRV {

WriterState& GetWriterState()
{
    // One state for the whole process, made on first use; ResetWriterState assigns a fresh value
    // to this same object, so references taken earlier stay valid.
    static WriterState state;
    return state;
}

void ResetWriterState()
{
    // Pending bytes are discarded rather than written before the reset, and the cached position is
    // forgotten with them.
    DropPendingOutput();
    GetWriterState() = WriterState();
    SetGlobalLogger(nullptr);
}

int GetOutputDescriptor()
{
    return GetWriterState().outputDescriptor;
}

void SetOutputDescriptor(int descriptor)
{
    WriterState& state = GetWriterState();
    // Setting the same descriptor again keeps the pending bytes in the buffer.
    if (state.outputDescriptor != descriptor) {
        // Bytes still pending belong to the previous output: they go there, as far as it takes them.
        FlushOutputQuietly();
    }
    state.outputDescriptor = descriptor;
}

void SetPrecision64(bool on)
{
    GetWriterState().precision64 = on;
}

bool GetPrecision64()
{
    return GetWriterState().precision64;
}

namespace {

// Pending bytes of the buffered writes go out once this much has collected.
constexpr std::size_t kOutputBufferSize = std::size_t{1} << 20;

// Shared by all buffered writes: pending holds bytes not yet in the file, and written is only kept
// while scopes is above zero, because unbuffered writes go to the file without touching it.
struct OutputBuffer {
    std::string pending;
    int scopes = 0;              ///< BufferedOutput objects alive
    std::int64_t written = -1;   ///< file position after the last flush; -1 while not known
    std::function<void(const char*, std::size_t)> tap;  ///< sees every byte written (OutputTap)
};

OutputBuffer& GetOutputBuffer()
{
    static OutputBuffer buffer;
    return buffer;
}

void WriteAll(const char* data, std::size_t left)
{
    // Checked before the tap, so a missing file throws without the tap seeing anything.
    const int fd = GetOutputDescriptor();
    if (fd < 0) {
        throw std::runtime_error("no output file is open");
    }
    // The tap gets the whole block before the first write, so it also sees bytes whose write then
    // fails.
    if (const auto& tap = GetOutputBuffer().tap) {
        tap(data, left);
    }
    while (left > 0) {
        // write may take only part of the block; the loop advances by what it took, retries after
        // a signal interruption, and throws on zero so it cannot spin forever.
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("writing the output file failed: ") + std::strerror(errno));
        }
        if (written == 0) {
            throw std::runtime_error("writing the output file failed: nothing was written");
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void FlushOutputQuietly() noexcept
{
    // For places that must not throw: on failure whatever is still pending is discarded, so bytes
    // that did not reach the file are lost rather than offered again.
    try {
        FlushOutput();
    } catch (...) {
        DropPendingOutput();
    }
}

void DropPendingOutput()
{
    // The cached position goes with the bytes, since file position plus pending would no longer
    // match it.
    GetOutputBuffer().pending.clear();
    GetOutputBuffer().written = -1;
}

// Taps nest: the new one replaces the current one and the destructor puts the previous one back,
// so taps must end in reverse order of creation.
OutputTap::OutputTap(std::function<void(const char*, std::size_t)> tap)
    : m_previous(std::exchange(GetOutputBuffer().tap, std::move(tap)))
{
}

OutputTap::~OutputTap()
{
    GetOutputBuffer().tap = std::move(m_previous);
}

BufferedOutput::BufferedOutput()
{
    // Scopes nest by count; only the end of the outermost one flushes.
    ++GetOutputBuffer().scopes;
}

BufferedOutput::~BufferedOutput()
{
    OutputBuffer& buffer = GetOutputBuffer();
    if (--buffer.scopes == 0) {
        // Left pending only when the writer failed: what it wrote so far stays in the file, as unbuffered
        // writes would have left it.
        FlushOutputQuietly();
        // Later writes are unbuffered and bypass the cache, so the position must be read from the
        // file again.
        buffer.written = -1;
    }
}

void FlushOutput()
{
    OutputBuffer& buffer = GetOutputBuffer();
    if (buffer.pending.empty()) {
        return;
    }
    // Whatever happens, the bytes are not offered twice.
    std::string pending;
    pending.swap(buffer.pending);
    // Marked unknown during the write: if WriteAll throws part-way, how much reached the file is
    // not known.
    const std::int64_t before = buffer.written;
    buffer.written = -1;
    WriteAll(pending.data(), pending.size());
    // Advanced only from a known position, e.g. 1000 known and 200 bytes written gives 1200.
    if (before >= 0) {
        buffer.written = before + static_cast<std::int64_t>(pending.size());
    }
    // The emptied string goes back into the buffer, so its allocation serves the next writes.
    pending.clear();
    buffer.pending.swap(pending);
}

std::int64_t GetOutputPosition()
{
    OutputBuffer& buffer = GetOutputBuffer();
    // The file is asked when no position is cached or nothing is buffered; with scopes open the
    // answer is cached for the calls that follow.
    if (buffer.written < 0 || buffer.scopes == 0) {
        const off_t position = ::lseek(GetOutputDescriptor(), 0, SEEK_CUR);
        if (position < 0) {
            throw std::runtime_error(std::string("cannot read the position of the output file: ") +
                                     std::strerror(errno));
        }
        // Known from here on while the writes are buffered: the buffer is the only writer.
        buffer.written = buffer.scopes > 0 ? static_cast<std::int64_t>(position) : -1;
        return static_cast<std::int64_t>(position) + static_cast<std::int64_t>(buffer.pending.size());
    }
    // Pending bytes count as written: 1200 cached and 50 pending give position 1250.
    return buffer.written + static_cast<std::int64_t>(buffer.pending.size());
}

namespace {

using ZTL::GENERIC::detail::ReadAt;
using ZTL::GENERIC::detail::WriteAt;

// Throws unless exactly size bytes come back; a short count means the file ends before offset plus
// size.
void ReadBack(int fd, char* data, std::size_t size, std::int64_t offset)
{
    const ssize_t got = ReadAt(fd, data, size, static_cast<std::uint64_t>(offset));
    if (got != static_cast<ssize_t>(size)) {
        throw std::runtime_error(std::string("cannot read back the output file: ") +
                                 (got < 0 ? std::strerror(errno) : "file shorter than written"));
    }
}

// Throws unless all size bytes are written at offset.
void Rewrite(int fd, const char* data, std::size_t size, std::int64_t offset)
{
    const ssize_t put = WriteAt(fd, data, size, static_cast<std::uint64_t>(offset));
    if (put != static_cast<ssize_t>(size)) {
        throw std::runtime_error(std::string("rewriting the output file failed: ") +
                                 (put < 0 ? std::strerror(errno) : "nothing was written"));
    }
}

}  // namespace

// Replaces text already in the file at position with a replacement of any length, moving every
// later byte by the difference; the old text is compared with the file first, so a wrong position
// throws before anything changes.
void ReplaceWrittenText(std::int64_t position, std::string_view written, std::string_view replacement)
{
    // Everything pending must be in the file before its tail is read and moved.
    FlushOutput();
    const int fd = GetOutputDescriptor();
    const std::int64_t end = GetOutputPosition();
    const auto oldSize = static_cast<std::int64_t>(written.size());
    const auto newSize = static_cast<std::int64_t>(replacement.size());
    // The old text must lie wholly inside what was written, e.g. position 10 with 5 bytes needs an
    // end of at least 15.
    if (fd < 0 || position < 0 || position + oldSize > end) {
        throw std::runtime_error("rewriting the output file failed: no such text in it");
    }
    std::string found(written.size(), '\0');
    ReadBack(fd, found.data(), found.size(), position);
    if (found != written) {
        throw std::runtime_error("rewriting the output file failed: it does not hold the text to replace");
    }

    // The tail moves in blocks, starting at the end it moves toward, so no byte is overwritten before it moved.
    const std::int64_t tail = position + oldSize;
    // Positive when the file grows, negative when it shrinks, zero when bytes only change in place
    // and the loop does nothing.
    const std::int64_t shift = newSize - oldSize;
    std::string block(std::size_t{1} << 20, '\0');
    std::int64_t done = 0;
    while (shift != 0 && done < end - tail) {
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(end - tail - done,
                                                                          static_cast<std::int64_t>(block.size())));
        // Growing moves the last unmoved block first, shrinking the first one: end 100, tail 40
        // and shift +5 read bytes 40 to 100 as one block and write them at 45.
        const std::int64_t from = shift > 0 ? end - done - static_cast<std::int64_t>(size) : tail + done;
        ReadBack(fd, block.data(), size, from);
        Rewrite(fd, block.data(), size, from + shift);
        done += static_cast<std::int64_t>(size);
    }
    // Written only after the tail has moved, as the replacement may cover the tail's old place.
    Rewrite(fd, replacement.data(), replacement.size(), position);
    const std::int64_t newEnd = end + shift;
    // Shrinking leaves stale bytes past the new end, which truncation removes; the seek puts the
    // next write at the new end.
    if (::ftruncate(fd, static_cast<off_t>(newEnd)) != 0 || ::lseek(fd, static_cast<off_t>(newEnd), SEEK_SET) < 0) {
        throw std::runtime_error(std::string("rewriting the output file failed: ") + std::strerror(errno));
    }
    OutputBuffer& buffer = GetOutputBuffer();
    // Pending is empty after the flush, so the new end is the exact position while buffering.
    buffer.written = buffer.scopes > 0 ? newEnd : -1;
}

void WriteToOutput(std::string_view text)
{
    OutputBuffer& buffer = GetOutputBuffer();
    // Without an open BufferedOutput the text goes straight to the file.
    if (buffer.scopes == 0) {
        WriteAll(text.data(), text.size());
        return;
    }
    // Checked here so a missing file throws at the write that caused it, not at a later flush.
    if (GetOutputDescriptor() < 0) {
        throw std::runtime_error("no output file is open");
    }
    buffer.pending.append(text);
    // Flushing at 1 MiB bounds the buffer; a single larger text is appended whole and then
    // flushed.
    if (buffer.pending.size() >= kOutputBufferSize) {
        FlushOutput();
    }
}

void WriteBase64ToOutput(const void* bytes, std::size_t size)
{
    OutputBuffer& buffer = GetOutputBuffer();
    if (buffer.scopes == 0) {
        std::string text;
        AppendBase64(text, bytes, size);
        WriteAll(text.data(), text.size());
        return;
    }
    if (GetOutputDescriptor() < 0) {
        throw std::runtime_error("no output file is open");
    }
    // While buffering, the text is encoded straight into the pending buffer, with no temporary
    // string.
    AppendBase64(buffer.pending, bytes, size);
    if (buffer.pending.size() >= kOutputBufferSize) {
        FlushOutput();
    }
}

void WriteLine(std::string_view text)
{
    if (GetOutputBuffer().scopes == 0) {
        std::string line;
        line.reserve(text.size() + 2);
        line.append(text);
        // Lines end in CR LF on both paths.
        line.append("\r\n");
        WriteAll(line.data(), line.size());
        return;
    }
    OutputBuffer& buffer = GetOutputBuffer();
    if (GetOutputDescriptor() < 0) {
        throw std::runtime_error("no output file is open");
    }
    buffer.pending.append(text);
    buffer.pending.append("\r\n");
    if (buffer.pending.size() >= kOutputBufferSize) {
        FlushOutput();
    }
}

void AppendDouble(std::string& out, double value)
{
    // Non-finite values get fixed words; finite ones get eight decimals, e.g. 1.5 gives
    // "1.50000000".
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "INF" : "-INF";
    } else {
        // The text of a classic stream in fixed notation with precision 8 ("%.8f").
        AppendFixed(out, value, 8);
    }
}

std::string FormatDouble(const double& value)
{
    std::string text;
    AppendDouble(text, value);
    return text;
}

void AppendFixed(std::string& out, double value, int decimals)
{
    // Large enough for the longest fixed text of a double (309 integer digits) with its decimals.
    std::array<char, 400> buffer;
    // decimals must be small enough for the whole text to fit in the 400 characters.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                      decimals);
    out.append(buffer.data(), result.ptr);
}

std::string FormatFixed(double value, int decimals)
{
    std::string text;
    AppendFixed(text, value, decimals);
    return text;
}

namespace {

// "%.*g" of the value in the classic locale.
std::string GeneralText(double value, int digits)
{
    // 64 characters hold any double with up to 17 significant digits in general form.
    std::array<char, 64> buffer;
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, digits);
    return std::string(buffer.data(), written.ptr);
}

double ParsedText(const std::string& text)
{
    double value = 0.0;
    // A text that does not parse leaves 0.0.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The number of significant digits of the shortest text that reads back as the value: no "%.*g" text with
// fewer digits can give the value back.
int ShortestDigits(double value)
{
    std::array<char, 64> buffer;
    // Scientific form without a precision gives the shortest digits that read back; counting those
    // before the exponent gives e.g. 2 for 1.5 ("1.5e+00").
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    int digits = 0;
    for (const char* c = buffer.data(); c != written.ptr && *c != 'e'; ++c) {
        digits += (*c >= '0' && *c <= '9') ? 1 : 0;
    }
    return digits;
}

}  // namespace

std::string FormatMinutes(double seconds)
{
    const double minutes = seconds / 60.0;
    // Infinities and NaN take their general text.
    if (!std::isfinite(minutes)) {
        return FormatGeneral(minutes);
    }
    // The default six significant digits where they give the seconds back (a reader multiplies by 60).
    const std::string shortText = GeneralText(minutes, 6);
    // E.g. 90 seconds is 1.5 minutes, "1.5", which times 60 gives 90 again, so it is returned.
    if (ParsedText(shortText) * 60.0 == seconds) {
        return shortText;
    }
    // Otherwise the shortest text of the quotient or of a neighbour of it that does: six digits would give
    // neighbouring scans of a long run one and the same time.
    std::string best;
    // A candidate counts only if it times 60 gives the seconds back exactly; its text is the first
    // with 7 to 17 digits, starting no lower than its shortest, that reads back as it, and the
    // shortest such text over all candidates wins.
    auto consider = [&](double candidate) {
        if (candidate * 60.0 != seconds) {
            return;
        }
        for (int digits = std::max(7, ShortestDigits(candidate)); digits <= 17; ++digits) {
            std::string text = GeneralText(candidate, digits);
            if (ParsedText(text) == candidate) {
                if (best.empty() || text.size() < best.size()) {
                    best = std::move(text);
                }
                return;
            }
        }
    };
    consider(minutes);
    double up = minutes;
    double down = minutes;
    // Four representable neighbours on each side are tried, as their product with 60 may round to
    // the same seconds.
    for (int step = 0; step < 4; ++step) {
        up = std::nextafter(up, std::numeric_limits<double>::infinity());
        down = std::nextafter(down, -std::numeric_limits<double>::infinity());
        consider(up);
        consider(down);
    }
    // Seventeen digits when no candidate gives the seconds back.
    return best.empty() ? GeneralText(minutes, 17) : best;
}

void AppendBase64(std::string& out, const void* bytes, std::size_t size)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = static_cast<const unsigned char*>(bytes);
    const std::size_t start = out.size();
    // Four characters for each started group of three bytes: 2 bytes give (2+2)/3*4 = 4, 4 bytes
    // give 8.
    out.resize(start + (size + 2) / 3 * 4);
    char* text = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t word = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        *text++ = kAlphabet[word >> 18];
        *text++ = kAlphabet[(word >> 12) & 0x3F];
        *text++ = kAlphabet[(word >> 6) & 0x3F];
        *text++ = kAlphabet[word & 0x3F];
    }
    // A rest of one byte ends in "==", a rest of two bytes in one "=".
    if (i < size) {
        const bool two = i + 1 < size;
        const std::uint32_t word = (std::uint32_t{in[i]} << 16) | (two ? std::uint32_t{in[i + 1]} << 8 : 0U);
        *text++ = kAlphabet[word >> 18];
        *text++ = kAlphabet[(word >> 12) & 0x3F];
        *text++ = two ? kAlphabet[(word >> 6) & 0x3F] : '=';
        *text++ = '=';
    }
}

std::string FormatGeneral(double value)
{
    // What a stream of the classic locale writes with its precision of 6 (out of memory raises from the text).
    return GeneralText(value, 6);
}

std::string FormatDuration(const double& seconds)
{
    // -90 gives "-PT90.00000000S": the sign goes before PT and the number is the magnitude; NaN
    // and zero take the plain form.
    if (std::signbit(seconds) && !std::isnan(seconds) && seconds != 0.0) {
        return "-PT" + FormatDouble(-seconds) + "S";
    }
    return "PT" + FormatDouble(seconds) + "S";
}

std::string DigestToHex(const std::vector<std::uint8_t>& digest)
{
    static const char* const hex = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    // Lower-case hex, high nibble first: 0xA5 gives "a5".
    for (std::uint8_t byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 0x0F];
    }
    return text;
}

std::string JoinWithBlank(const std::string& a, const std::string& b)
{
    return a + " " + b;
}

namespace {

void AppendEscapedByte(std::string& out, unsigned byte)
{
    static const char* const hex = "0123456789abcdef";
    out += '%';
    out += hex[(byte >> 4) & 0x0F];
    out += hex[byte & 0x0F];
}

}  // namespace

// Percent-escapes a path and adds no scheme: backslashes become slashes, letters, digits and the
// marks in kept pass unchanged, a space becomes %20, other ASCII is escaped, and every other
// character is escaped byte by byte in UTF-8.
std::string PathToFileURI(const std::string& path)
{
    std::string unified = path;
    std::replace(unified.begin(), unified.end(), '\\', '/');
    static const std::string kept = "-_.!~*'():/";
    std::string out;
    out.reserve(unified.size() * 3);
    for (std::size_t i = 0; i < unified.size();) {
        // A byte that is not valid UTF-8 comes back as its Latin-1 character and is re-encoded: a
        // lone 0xE9 gives "%c3%a9".
        const char32_t c = DecodeUtf8(unified, i);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c < 128 && kept.find(static_cast<char>(c)) != std::string::npos)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += "%20";
        } else if (c < 128) {
            AppendEscapedByte(out, c);
        } else if (c < 0x800) {
            AppendEscapedByte(out, 0xC0 | (c >> 6));
            AppendEscapedByte(out, 0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            AppendEscapedByte(out, 0xE0 | (c >> 12));
            AppendEscapedByte(out, 0x80 | ((c >> 6) & 0x3F));
            AppendEscapedByte(out, 0x80 | (c & 0x3F));
        } else {
            AppendEscapedByte(out, 0xF0 | (c >> 18));
            AppendEscapedByte(out, 0x80 | ((c >> 12) & 0x3F));
            AppendEscapedByte(out, 0x80 | ((c >> 6) & 0x3F));
            AppendEscapedByte(out, 0x80 | (c & 0x3F));
        }
    }
    return out;
}

double FindBasePeakAndTotal(std::string& mzText, std::string& intensityText, const std::vector<double>& mz,
                            const std::vector<double>& intensities)
{
    // One pass for both: the first largest intensity (as std::max_element finds it) and the sum in array order (as
    // std::accumulate adds it), so the texts stay the same to the last digit.
    double total = 0.0;
    std::size_t position = 0;
    // Ties keep the first index, since only a strictly larger value moves it: [3, 5, 5] gives
    // position 1 and total 13.
    double largest = intensities.empty() ? 0.0 : intensities.front();
    for (std::size_t i = 0; i < intensities.size(); ++i) {
        const double value = intensities[i];
        total += value;
        if (largest < value) {
            largest = value;
            position = i;
        }
    }
    // When either array is empty, or the peak lies past the end of a shorter mz, both texts keep
    // what they held.
    if (!mz.empty() && !intensities.empty() && position < mz.size()) {
        mzText = FormatDouble(mz[position]);
        intensityText = FormatDouble(intensities[position]);
    }
    return total;
}

void FindBasePeak(std::string& mzText, std::string& intensityText, const std::vector<double>& mz,
                  const std::vector<double>& intensities)
{
    FindBasePeakAndTotal(mzText, intensityText, mz, intensities);
}

std::string FormatG17(double value)
{
    // Seventeen significant digits, enough for every double to read back exactly.
    return GeneralText(value, 17);
}

}  // namespace KVRA::MRV
