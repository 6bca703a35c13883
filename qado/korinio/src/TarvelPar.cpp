// Parameter accessor and JCAMP-style parameter writer of the KORIN output layer.

#include "korinio/TarvelPar.h"

#include "korinio/sstring.h"

#include "ztl/LittleEndian.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>

namespace KVRA::KORINIO {

namespace {

using ZTL::GENERIC::DecodeLittleEndian;
using ZTL::GENERIC::EncodeLittleEndian;

// Buffer of the number reader, shared by every accessor (stores run on one thread only).
char g_parseBuffer[160];

// Reads the text through g_parseBuffer after stripping one scale letter from its end, e.g. "5k"
// gives 5000 and "2m" gives 0.002. Any other last character is left for ReadNumber. Because the
// buffer is shared, calls must not overlap.
double ParseNumberWithSuffix(const char* text)
{
    BoundedCopy(g_parseBuffer, text, sizeof(g_parseBuffer));
    const std::size_t length = std::strlen(g_parseBuffer);
    double factor = 1.0;
    if (length > 0) {
        switch (g_parseBuffer[length - 1]) {
        case 'G':
            factor = 1e9;
            break;
        case 'K':
        case 'k':
            factor = 1e3;
            break;
        case 'M':
            factor = 1e6;
            break;
        case 'm':
            factor = 1e-3;
            break;
        case 'u':
            factor = 1e-6;
            break;
        case 'n':
            factor = 1e-9;
            break;
        case 'p':
            factor = 1e-12;
            break;
        default:
            break;
        }
        // Only a recognised letter is cut off.
        if (factor != 1.0) {
            g_parseBuffer[length - 1] = '\0';
        }
    }
    const char* end = nullptr;
    return ReadNumber(g_parseBuffer, &end) * factor;
}

// A number as a 32-bit integer, toward zero, saturated at the ends of the range (NaN gives 0).
std::int32_t ToInt32(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    const double truncated = std::trunc(value);
    // The truncated value is compared with the limits as doubles before the cast, so out-of-range
    // values saturate: 3e9 gives 2147483647, while -2.7 gives -2.
    if (truncated >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (truncated <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(truncated);
}

std::int32_t RoundHalfAway(double value)
{
    // Half is added away from zero before truncation: 2.5 gives 3, -2.5 gives -3 and 2.4 gives 2.
    return ToInt32(value >= 0.0 ? value + 0.5 : value - 0.5);
}

// Relative difference (a - b) / max(a, b) beyond the tolerance; exactly one zero always differs.
bool Differs(double a, double b, double tolerance)
{
    if (a == 0.0 && b == 0.0) {
        return false;
    }
    if (a == 0.0 || b == 0.0) {
        return true;
    }
    // The difference is divided by the larger signed value. For example, 1 and 1.000002 differ by
    // about 2e-6, which is below the float tolerance of 0.000003 used by StoreConverted.
    return std::fabs((a - b) / std::max(a, b)) > tolerance;
}

/// A converted value waiting to be stored.
struct Converted {
    // Each kind fills only one field: integer for Int, Enum and YesNo, real for Float and Double,
    // and text for Text.
    std::int32_t integer = 0;
    double real = 0.0;
    std::string text;
};

bool InDomain(ParRecord record, const char* domain)
{
    const std::uint32_t bits = record.Flags() & kDomainMask;
    // A record with no domain bit is never written, whatever the domain. A domain that does not
    // start with $ matches nothing.
    if (bits == 0 || domain == nullptr || domain[0] != '$') {
        return false;
    }
    static const struct {
        const char* name;
        std::uint32_t bit;
    } kDomains[] = {{"$SETUP", kSetup}, {"$MPAR", kMpar},   {"$ZPAR", kZpar}, {"$PLOT", kPlot},
                    {"$DISPL", kDispl}, {"$CURD", kCurd}, {"$OUTD", kOutd}, {"$MISC", kMisc}};
    // $ALL takes every record that has at least one domain bit; an unknown name matches nothing.
    if (std::strcmp(domain, "$ALL") == 0) {
        return true;
    }
    for (const auto& d : kDomains) {
        if (std::strcmp(domain, d.name) == 0) {
            return (bits & d.bit) != 0;
        }
    }
    return false;
}

std::string WithCrLf(const std::string& text)
{
    std::string out;
    // The reserve allows for one line break per 16 characters; a string with more line breaks
    // simply grows.
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') {
            out += "\r\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

void CJDXHeader::AddLine(const std::string& label, const std::string& value)
{
    // Each line reads ##LABEL=  value, with two spaces after the equals sign.
    m_stream << "##" << label << "=  " << value << "\n";
}

void CJDXHeader::Compose()
{
    // Clearing the stream first lets Compose run again without repeating the header.
    m_stream.str(std::string());
    AddLine("TITLE", m_title);
    AddLine("JCAMPDX", m_jcampVersion);
    AddLine("DATATYPE", m_dataType);
    AddLine("ORIGIN", m_origin);
    AddLine("OWNER", m_owner);
}

void CJDXHeaderTOF::Compose()
{
    // The base lines come first, then the four lines of this kind, in this order.
    CJDXHeader::Compose();
    AddLine("SPECTROMETER/DATASYSTEM", m_spectrometer);
    AddLine(".SPECTROMETER TYPE", m_spectrometerType);
    AddLine(".INLET", m_inlet);
    AddLine(".IONIZATION MODE", m_ionizationMode);
}

int GetIdxByteOffset(ParRecord record, int index)
{
    const std::int64_t offset =
        static_cast<std::int64_t>(index) * (record.Kind() == ParameterKind::Text ? 1 : record.ElementSize());
    if (index < 0 || offset >= static_cast<std::int64_t>(record.Size())) {
        std::fprintf(stderr, "GetIdxByteOffset: index (%d) out of range for parameter %s\n", index, record.Name());
        return -1;
    }
    return static_cast<int>(offset);
}

CTarvelPar::CTarvelPar() : m_workspace(kWorkspaceSize, '\0') {}

void CTarvelPar::selectTable(ParameterTable* table)
{
    m_table = table;
}

ParRecord CTarvelPar::GetParDef(const char* name) const
{
    if (m_table == nullptr) {
        std::printf("GetParDef: invalid parameter structure p\n");
        return {};
    }
    std::uint8_t* data = m_table->data();
    // The first record is a header named A000. Its value holds the row count and, four bytes
    // later, the used length of the table.
    const std::uint32_t rows = DecodeLittleEndian<std::uint32_t>(data + kRecordHeaderSize);
    // At least two rows are needed, because row 0 is the header itself.
    if (std::strncmp(reinterpret_cast<const char*>(data), "A000", kParameterNameSize) != 0 || rows <= 1 ||
        rows > kParameterTableSize / kSortedRowSize) {
        std::printf("GetParDef: invalid parameter structure p\n");
        return {};
    }
    std::size_t low = 0;
    std::size_t high = rows;
    ParRecord found;
    // Binary search over rows sorted by name, comparing up to kParameterNameSize characters. For
    // example, with 9 rows it probes row 4, then row 2 or row 7.
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        ParRecord row(data + middle * kSortedRowSize);
        const int order = std::strncmp(row.Name(), name, kParameterNameSize);
        if (order == 0) {
            found = row;
            break;
        }
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // An unknown name gives an empty record, and an in-line parameter is returned as its sorted
    // row.
    if (!found || !found.IsOutOfLine()) {
        return found;
    }
    // The value of an out-of-line parameter lives in its value-area entry.
    const std::size_t length =
        std::min<std::size_t>(DecodeLittleEndian<std::uint32_t>(data + kRecordHeaderSize + 4), kParameterTableSize);
    // The value area starts after the sorted rows and is walked entry by entry, each entry being a
    // header followed by Size() bytes. Comparing the first character first skips most entries
    // cheaply.
    for (std::size_t pos = rows * kSortedRowSize; pos + kRecordHeaderSize <= length;) {
        ParRecord entry(data + pos);
        if (entry.Name()[0] == name[0] && std::strncmp(entry.Name(), name, kParameterNameSize) == 0) {
            return entry;
        }
        pos += kRecordHeaderSize + entry.Size();
    }
    return {};
}

int CTarvelPar::getEnuOrd(ParRecord record, const char* text) const
{
    std::size_t i = 0;
    // Only decimal digits are accepted: an empty text gives ordinal 0, and any other character
    // gives -1.
    while (text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    if (text[i] != '\0') {
        std::fprintf(stderr, "CTarvelPar::getEnuOrd(), missing initialization\n");
        return -1;
    }
    double value = 0.0;
    // Accumulating in a double lets a number that is too long be detected instead of wrapping,
    // e.g. "3000000000" exceeds the int32 maximum and gives -1.
    for (std::size_t k = 0; k < i; ++k) {
        value = value * 10.0 + (text[k] - '0');
    }
    if (value > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        std::fprintf(stderr, "CTarvelPar::getEnuOrd(), Paramter %s out of range %s\n", record.Name(), text);
        return -1;
    }
    return static_cast<int>(value);
}

namespace {

// Stores a converted value at element `index` of the record; -1 when the index is beyond the value.
int StoreConverted(ParRecord record, int index, const Converted& value)
{
    int offset = 0;
    // Only out-of-line values have elements beyond the first. An in-line record stores at the
    // start of its value, whatever the index.
    if (index > 0 && record.IsOutOfLine()) {
        offset = GetIdxByteOffset(record, index);
        if (offset < 0) {
            return -1;
        }
    }
    std::uint8_t* at = record.Value() + offset;
    switch (record.Kind()) {
    case ParameterKind::Float: {
        const float stored = DecodeLittleEndian<float>(at);
        const float next = static_cast<float>(value.real);
        // A value within the relative tolerance is left untouched, so storing back a value read
        // earlier keeps the bytes already there.
        if (Differs(stored, next, 0.000003)) {
            EncodeLittleEndian(next, at);
        }
        break;
    }
    case ParameterKind::Double: {
        const double stored = DecodeLittleEndian<double>(at);
        if (Differs(stored, value.real, 3e-13)) {
            EncodeLittleEndian(value.real, at);
        }
        break;
    }
    case ParameterKind::Text: {
        char* text = reinterpret_cast<char*>(at);
        // For index > 0 a single byte of the text is replaced: by the first character, or by a
        // terminator when the new text is empty.
        if (index > 0) {
            *text = value.text.empty() ? '\0' : value.text[0];
            break;
        }
        const int size = static_cast<int>(record.Size());
        // The stored text is read up to its first terminator or the record size, and it is copied
        // over only when it differs.
        if (size > 0 && std::string(text, ::strnlen(text, static_cast<std::size_t>(size))) != value.text) {
            BoundedCopy(text, value.text.c_str(), size);
        }
        break;
    }
    // Int, Enum and YesNo are stored as 32-bit integers.
    default:
        if (DecodeLittleEndian<std::int32_t>(at) != value.integer) {
            EncodeLittleEndian(value.integer, at);
        }
        break;
    }
    return 0;
}

}  // namespace

int CTarvelPar::setParFromText(const char* name, const char* text, int index)
{
    // An unknown name or a broken table gives -1 before any conversion.
    const ParRecord record = GetParDef(name);
    if (!record) {
        return -1;
    }
    Converted value;
    switch (record.Kind()) {
    case ParameterKind::Enum:
        value.integer = getEnuOrd(record, text);
        break;
    case ParameterKind::Float:
    case ParameterKind::Double:
        value.real = ParseNumberWithSuffix(text);
        break;
    case ParameterKind::YesNo:
        // strchr would also find the terminator, so the text[0] check keeps an empty text as no. A
        // first character of t, T, y, Y or 1 means yes.
        value.integer = std::strchr("tTyY1", text[0]) != nullptr && text[0] != '\0' ? 1 : 0;
        break;
    case ParameterKind::Int: {
        const double number = ParseNumberWithSuffix(text);
        value.integer = ToInt32(number);
        const std::size_t length = std::strlen(text);
        // TD counts in binary units. "4k" is read as 4000, cut to 4 thousands and stored as 4096.
        // "1.5k" gives 1024, because the thousands are cut to whole ones. "2M" gives 2097152.
        if (std::strcmp(name, "TD") == 0 && length > 0) {
            const char last = text[length - 1];
            if (last == 'K' || last == 'k') {
                value.integer = ToInt32(static_cast<double>(value.integer / 1000) * 1024.0);
            } else if (last == 'M') {
                value.integer = ToInt32(number / 1000000.0 * 1048576.0);
            }
        }
        break;
    }
    case ParameterKind::Text:
        value.text = text;
        break;
    }
    return StoreConverted(record, index, value);
}

int CTarvelPar::setParFromDouble(const char* name, double number, int index)
{
    const ParRecord record = GetParDef(name);
    if (!record) {
        return -1;
    }
    Converted value;
    switch (record.Kind()) {
    case ParameterKind::Int:
        // Int rounds half away from zero, e.g. 2.5 gives 3.
        value.integer = RoundHalfAway(number);
        break;
    case ParameterKind::Float:
    case ParameterKind::Double:
        value.real = number;
        break;
    case ParameterKind::Enum:
    case ParameterKind::YesNo:
        // Enum and YesNo add 0.5 and truncate, so 0.6 gives 1 and -0.6 gives 0.
        value.integer = ToInt32(number + 0.5);
        break;
    case ParameterKind::Text:
        // A number stored into a text becomes the one character of that code.
        value.text = std::string(1, static_cast<char>(ToInt32(number)));
        break;
    }
    return StoreConverted(record, index, value);
}

const char* CTarvelPar::getParText(ParRecord record, int index, char* buffer, int size, bool quoted) const
{
    const std::uint32_t elementSize = record.ElementSize();
    // A negative index reads element 0. Text is always read from its start, because its step is 0.
    const std::uint64_t offset = static_cast<std::uint64_t>(index < 0 ? 0 : index) *
                                 (record.Kind() == ParameterKind::Text ? 0 : elementSize);
    const std::uint8_t* at = record.Value() + offset;
    int written = 0;
    switch (record.Kind()) {
    case ParameterKind::Int:
    case ParameterKind::Enum:
        written = BoundedPrint(buffer, size, "%d", DecodeLittleEndian<std::int32_t>(at));
        break;
    case ParameterKind::Float:
        written = BoundedPrint(buffer, size, "%.8G", static_cast<double>(DecodeLittleEndian<float>(at)));
        break;
    case ParameterKind::Double:
        written = BoundedPrint(buffer, size, "%.15G", DecodeLittleEndian<double>(at));
        break;
    case ParameterKind::YesNo:
        written = BoundedPrint(buffer, size, "%s", DecodeLittleEndian<std::int32_t>(at) != 0 ? "yes" : "no");
        break;
    case ParameterKind::Text: {
        const char* text = reinterpret_cast<const char*>(at);
        const int length = static_cast<int>(::strnlen(text, record.Size()));
        // Quoted text is wrapped in angle brackets, e.g. <abc>. The length is bounded by the
        // record size, so an unterminated text is not read past its record.
        written = BoundedPrint(buffer, size, quoted ? "<%.*s>" : "%.*s", length, text);
        break;
    }
    }
    if (written < 0) {
        // A negative result from BoundedPrint becomes a CTarvelIOException naming the parameter,
        // which propagates out of ParameterFileText and Savepar.
        throw CTarvelIOException("Ascii workspace too small, processing param ", record.Name());
    }
    return buffer;
}

int CTarvelPar::Savepar(const char* path, const char* domain, bool withCopy)
{
    // These files are written and truncated directly, not staged. Both are opened, and so emptied,
    // before any text is built, so a copy that cannot be created returns -1 with the main file
    // already emptied.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        std::cerr << "CTarvelPar::Savepar(): Can't create file " << path << "\n";
        return -1;
    }
    std::ofstream copy;
    if (withCopy) {
        const std::string copyPath = std::string(path) + "s";
        copy.open(copyPath, std::ios::binary | std::ios::trunc);
        if (!copy) {
            std::cerr << "CTarvelPar::Savepar(): Can't create file " << copyPath << "\n";
            return -1;
        }
    }

    int count = 0;
    const std::string bytes = ParameterFileText(domain, count);
    // A file that did not take every byte (a full device, a failed close) is no parameter file.
    const auto save = [&bytes](std::ofstream& out, const std::string& name) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // close() flushes, so a failing flush also sets the fail bit that is checked next.
        out.close();
        if (out.fail()) {
            std::cerr << "CTarvelPar::Savepar(): Can't write file " << name << "\n";
            return false;
        }
        return true;
    };
    const bool saved = save(file, path);
    // The copy is attempted even when the main file failed, so both files get their errors
    // reported.
    const bool copied = !withCopy || save(copy, std::string(path) + "s");
    // The count is the number of parameters written, not a number of bytes.
    return saved && copied ? count : -1;
}

std::string CTarvelPar::ParameterFileText(const char* domain, int& count)
{
    CJDXHeaderTOF header;
    header.Compose();
    std::string text = header.GetText();
    count = 0;
    // Every value is formatted into the one workspace and appended right away, so the buffer can
    // be reused for the next value.
    char* workspace = m_workspace.data();
    const auto writeRecord = [&](ParRecord record) {
        if (!InDomain(record, domain)) {
            return;
        }
        // Out-of-line text is written as one value; only the other out-of-line kinds are listed as
        // arrays.
        const bool array = record.IsOutOfLine() && record.Kind() != ParameterKind::Text;
        text += "##$";
        text += record.Name();
        if (!array) {
            text += "= ";
            text += getParText(record, 0, workspace, kWorkspaceSize, true);
            text += " \n";
            ++count;
            return;
        }
        const int elements = static_cast<int>(record.ElementCount());
        text += "= (0.." + std::to_string(elements - 1) + ") \n";
        for (int i = 0; i < elements; ++i) {
            text += getParText(record, i, workspace, kWorkspaceSize, true);
            text += " ";
            // A line break follows every eighth element unless fewer than two elements remain: 10
            // elements break after the 8th, but 9 elements do not.
            if ((i + 1) % 8 == 0 && elements - (i + 1) >= 2) {
                text += "\n";
            }
        }
        text += "\n";
        ++count;
    };

    // GetParDef("A000") also validates the table header. An invalid table yields only the JCAMP
    // header and the end label.
    if (m_table != nullptr && GetParDef("A000")) {
        std::uint8_t* data = m_table->data();
        const std::uint32_t rows = DecodeLittleEndian<std::uint32_t>(data + kRecordHeaderSize);
        const std::size_t length = std::min<std::size_t>(
            DecodeLittleEndian<std::uint32_t>(data + kRecordHeaderSize + 4), kParameterTableSize);
        // Sorted rows: an out-of-line row only marks its value-area entry, which writes the parameter.
        for (std::uint32_t row = 1; row < rows; ++row) {
            // Row 0 is the A000 header, so the rows start at 1.
            ParRecord record(data + row * kSortedRowSize);
            if (!record.IsOutOfLine()) {
                writeRecord(record);
            }
        }
        for (std::size_t pos = rows * kSortedRowSize; pos + kRecordHeaderSize <= length;) {
            ParRecord entry(data + pos);
            // An entry running past the used length ends the walk.
            if (pos + kRecordHeaderSize + entry.Size() > length) {
                break;
            }
            writeRecord(entry);
            pos += kRecordHeaderSize + entry.Size();
        }
    }
    text += "##END=\n\n";
    // Every line of the written file ends in CR LF.
    return WithCrLf(text);
}

}  // namespace KVRA::KORINIO
