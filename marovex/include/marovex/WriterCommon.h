#pragma once
// What every export writer shares: the process-wide output and logger, checked writes and the
// number, duration, digest and URI texts of the outputs.

#include "marovex/LogMessage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace KVRA::MRV {

/// Process-wide state of the running conversion; each converter sets it again (and the process-wide logger,
/// LogMessage.h).
struct WriterState {
    int outputDescriptor = -1;  ///< -1 while no output file is open
    bool precision64 = false;
};

WriterState& GetWriterState();
/// Back to the initial state (no output, no logger, 32-bit precision).
void ResetWriterState();

int GetOutputDescriptor();
void SetOutputDescriptor(int descriptor);
void SetPrecision64(bool on);
bool GetPrecision64();

/// Writes all bytes of the text to the output descriptor. A failed or short write (disk full, no
/// output open) throws std::runtime_error, so a truncated file is never reported as converted.
/// While a BufferedOutput lives the bytes are collected and written in large blocks.
void WriteToOutput(std::string_view text);
/// The text followed by CR LF.
void WriteLine(std::string_view text);

/// While it lives, WriteToOutput collects its bytes in one process-wide buffer and writes them in large
/// blocks, not one system call per value. A writer flushes (FlushOutput) when its document is complete, so
/// that a failed write is reported; bytes still pending when the last BufferedOutput ends (the writer
/// failed) or when another output descriptor is set go to their output as far as it takes them
/// (FlushOutputQuietly), so a failed writer leaves what it wrote, as unbuffered writes did.
class BufferedOutput {
public:
    BufferedOutput();
    ~BufferedOutput();
    BufferedOutput(const BufferedOutput&) = delete;
    BufferedOutput& operator=(const BufferedOutput&) = delete;
};

/// While it lives, every byte that goes to the output file is handed to the tap as well, in file order, when it
/// is written (pending bytes of buffered writes when they are flushed). One tap at a time; a new one replaces the
/// previous until it ends.
class OutputTap {
public:
    explicit OutputTap(std::function<void(const char* bytes, std::size_t size)> tap);
    ~OutputTap();
    OutputTap(const OutputTap&) = delete;
    OutputTap& operator=(const OutputTap&) = delete;

private:
    std::function<void(const char*, std::size_t)> m_previous;
};

/// Writes the pending bytes of the buffered writes; failures as WriteToOutput.
void FlushOutput();
/// FlushOutput that never throws: bytes the output does not take are dropped.
void FlushOutputQuietly() noexcept;
/// Drops the pending bytes of the buffered writes.
void DropPendingOutput();
/// The file position the next byte written will have (pending bytes included).
std::int64_t GetOutputPosition();
/// Replaces the text `written` at `position` of the output, all of which was written already, by `replacement`:
/// the bytes after it move up or down and the file ends (and goes on) that much earlier or later. The pending
/// bytes are written first, and the output tap (OutputTap) does not see the change. Throws std::runtime_error
/// when the file does not hold `written` there or cannot be read and rewritten.
void ReplaceWrittenText(std::int64_t position, std::string_view written, std::string_view replacement);

/// What a conversion asks of the disk before it puts outputs in place: to store one output file, or one file of a
/// set (the CSV files of a conversion), whose files are stored together, on several threads; and, as each file of
/// a set is finished, to begin writing it out (not waited for).
enum class OutputStorage { File, Set, SetWritingOut };
/// Test seam: `observe` sees every such request with the descriptor of the file it stores before it is made (the
/// requests of a set on the threads that make them); an errno other than 0 that it returns is taken as the
/// request's failure, and the request is not made (a failure to begin writing out shows when the file is stored).
/// An empty function ends the observing.
void SetOutputStorageObserver(std::function<int(OutputStorage what, int descriptor)> observe);

/// Fixed notation with 8 decimals in the classic locale ("123.45678900"); NaN and infinities as
/// "NaN", "INF", "-INF".
std::string FormatDouble(const double& value);
/// Appends FormatDouble(value) to out.
void AppendDouble(std::string& out, double value);
/// The text of C's "%.*f" in the classic locale ("61.500000" for 61.5 with 6 decimals).
std::string FormatFixed(double value, int decimals);
/// FormatFixed appended to `out`.
void AppendFixed(std::string& out, double value, int decimals);
/// A retention time in minutes (seconds / 60) in the default stream notation, with as many significant
/// digits beyond the default six as it takes to give the seconds back ("1.5", "0.0166667", "119.99917").
std::string FormatMinutes(double seconds);
/// Base64 (standard alphabet, "=" padding, no line breaks) of the bytes, appended to `out`.
void AppendBase64(std::string& out, const void* bytes, std::size_t size);
/// AppendBase64 straight into the output (the pending block while writes are buffered).
void WriteBase64ToOutput(const void* bytes, std::size_t size);
/// Default stream notation in the classic locale: six significant digits ("12.5", "0.0166667", "1.23457e+06").
std::string FormatGeneral(double value);
/// "PT" + FormatDouble(seconds) + "S"; a negative duration is written "-PT...S".
std::string FormatDuration(const double& seconds);
/// 40 lower-case hexadecimal digits of a 20-byte digest (any length is accepted).
std::string DigestToHex(const std::vector<std::uint8_t>& digest);
std::string JoinWithBlank(const std::string& a, const std::string& b);
/// Percent-encoded file URI path of a (UTF-8) path; "\" becomes "/", no scheme is added.
std::string PathToFileURI(const std::string& path);
/// Texts of the m/z and intensity of the first most intense point; unchanged when there is none.
void FindBasePeak(std::string& mzText, std::string& intensityText, const std::vector<double>& mz,
                  const std::vector<double>& intensities);
/// FindBasePeak and the sum of all intensities (the total ion current) in one pass over the intensities.
double FindBasePeakAndTotal(std::string& mzText, std::string& intensityText, const std::vector<double>& mz,
                            const std::vector<double>& intensities);
/// The C "%.*g" text with 17 significant digits.
std::string FormatG17(double value);

}  // namespace KVRA::MRV

namespace KVRA::QADO {
class CXmlDocument;
}

namespace KVRA::MRV {

/// UTF-8 text as ISO-8859-1 bytes for the XML outputs: characters above U+00FF become numeric
/// character references, characters XML 1.0 forbids (controls other than tab, LF and CR) are dropped,
/// and a byte that is not valid UTF-8 is taken as the Latin-1 character of that byte.
std::string ToLatin1Xml(const std::string& utf8);
/// True when ToLatin1Xml would give the text back unchanged (plain ASCII without forbidden controls).
bool IsPlainXmlText(std::string_view text);

/// The document text without its trailing line end, as ISO-8859-1.
std::string GetMarkupText(const QADO::CXmlDocument& document);
/// Writes a complete element as one line; the document is emptied afterwards.
void FlushElement(QADO::CXmlDocument& document);
/// Writes the document's element as an opening tag ("<a x=\"1\"/>" -> "<a x=\"1\">") and a line end.
void WriteOpenTag(QADO::CXmlDocument& document);
/// As WriteOpenTag, without the line end (element content follows on the same line).
void WriteOpenTagNoNewline(QADO::CXmlDocument& document);
/// Writes the closing tag of the document's bare element ("<a/>" -> "</a>") and a line end.
void WriteClosingTag(QADO::CXmlDocument& document);
/// WriteOpenTag of a document that holds the bare element `name`, without the document ("<name>").
void WriteOpeningTag(std::string_view name);
/// WriteClosingTag of a document that holds the bare element `name`, without the document.
void WriteClosingTag(std::string_view name);

/// One element built straight as text, for the lines written per spectrum: the bytes are those the scratch
/// document gives the same element (attribute values escaped with the five entities, the text with three,
/// "<name .../>" without text), and the streaming operations below are those of the document.
class ElementText {
public:
    explicit ElementText(std::string_view name, std::string_view text = {});
    ~ElementText();
    ElementText(const ElementText&) = delete;
    ElementText& operator=(const ElementText&) = delete;
    ElementText& Attribute(std::string_view name, std::string_view value);
    ElementText& Attribute(std::string_view name, int value);
    /// As FlushElement. Each element is written once.
    void Flush();
    /// As WriteOpenTag.
    void WriteOpen();
    /// As WriteOpenTagNoNewline.
    void WriteOpenNoNewline();

private:
    void Complete();
    void MakeOpenTag();

    std::string m_line;  ///< "<name" and the attributes so far, then the whole element
    std::size_t m_nameSize = 0;
    std::string m_text;
    bool m_plain = true;  ///< nothing that ToLatin1Xml would change
};

}  // namespace KVRA::MRV
