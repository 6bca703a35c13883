/*
 * Writes analysis records to a caller-supplied device and measures their encoded size. Each write
 * helper fills a CSetVisitor with the numbering the record should carry, lets the record accept
 * it, and then streams the record through a CWriteVisitor bound to a WriteDeviceAdapter. The
 * adapter turns every byte run into one device call and throws if the device refuses it.
 * Quick-info extensions skip the visitor path and are encoded directly from the extension's own
 * entries. The size handler runs one member visitor over a record and reads back its accumulated
 * size.
 */
#include "tqflib/TqfExternalWrite.h"

#include "qadodef/QADOException.h"

#include <limits>

namespace KVRA::QADO::TQF {

namespace {

// Passed as the CSetVisitor number when a record carries no analysis-level number; only
// WriteAnalysisMetaInfo and WriteSegmentCondition pass a caller value.
constexpr std::uint32_t kNoNumber = 0xFFFFFFFFu;

// Numbering must be applied before the write visitor runs, because the writer serialises whatever
// fields the record holds at that moment.
template <class Record>
void WriteThrough(IWriteDevice* device, const std::shared_ptr<Record>& record, CSetVisitor& numbering)
{
    // A missing device or record writes nothing and raises no error, so callers cannot tell a
    // skipped write from a successful one.
    if (device == nullptr || !record) {
        return;
    }
    record->Accept(numbering);
    WriteDeviceAdapter adapter(device);
    CWriteVisitor<WriteDeviceAdapter> writer(&adapter);
    record->Accept(writer);
}

}  // namespace

void WriteDeviceAdapter::Write(const void* bytes, std::size_t count)
{
    if (bytes == nullptr) {
        return;
    }
    // The device takes a 32-bit count, so CheckFits guards the narrowing cast below against runs
    // of 4 GiB or more.
    CheckFits(count, std::numeric_limits<std::uint32_t>::max(), "record for a device");
    // A null device and a device that reports failure both end in the same content exception.
    if (m_device == nullptr || !m_device->Write(bytes, static_cast<std::uint32_t>(count))) {
        throw CQADOContentException(101, "tqfutil", 34, "writing incomplete");
    }
}

void CExternalWriteHandler::WriteAnalysisMetaInfo(IWriteDevice* device,
                                                  const std::shared_ptr<WRITE::IAnalysisMetaInfo>& record,
                                                  const std::string& text, std::uint32_t value)
{
    CSetVisitor numbering(text, value);
    WriteThrough(device, record, numbering);
}

void CExternalWriteHandler::WriteSegmentCondition(IWriteDevice* device,
                                                  const std::shared_ptr<WRITE::ISegmentCondition>& record,
                                                  std::uint32_t value, std::uint32_t segment)
{
    // Segment conditions get the caller's number and the segment index but no text.
    CSetVisitor numbering("", value);
    numbering.currentSegment = segment;
    WriteThrough(device, record, numbering);
}

void CExternalWriteHandler::WriteSpectrumCondition(IWriteDevice* device,
                                                   const std::shared_ptr<WRITE::ISpectrumCondition>& record,
                                                   std::uint32_t segment, std::uint32_t spectrum, std::uint32_t kind)
{
    CSetVisitor numbering("", kNoNumber);
    numbering.currentSegment = segment;
    // The visitor receives one less than the given spectrum, e.g. spectrum 5 is stored as
    // lastSpectrum 4.
    numbering.lastSpectrum = spectrum - 1;
    numbering.spectrumKind = kind;
    WriteThrough(device, record, numbering);
}

void CExternalWriteHandler::WriteScanSpectrum(IWriteDevice* device, const std::shared_ptr<WRITE::IScanSpectrum>& record,
                                              std::uint32_t spectrum, std::uint32_t scan)
{
    CSetVisitor numbering("", kNoNumber);
    numbering.lastSpectrum = spectrum;
    // As with spectra, the scan number is handed over minus one (scan 7 gives lastScan 6), while
    // the spectrum number passes unchanged.
    numbering.lastScan = scan - 1;
    WriteThrough(device, record, numbering);
}

void CExternalWriteHandler::WriteLineSpectrum(IWriteDevice* device, const std::shared_ptr<WRITE::ILineSpectrum>& record,
                                              std::uint32_t spectrum, std::uint32_t line)
{
    CSetVisitor numbering("", kNoNumber);
    numbering.lastSpectrum = spectrum;
    numbering.lastLine = line - 1;
    WriteThrough(device, record, numbering);
}

void CExternalWriteHandler::WriteExtension(IWriteDevice* device, const std::shared_ptr<WRITE::IExtension>& record,
                                           std::uint32_t spectrum, std::uint32_t extension, bool quickInfoEntries)
{
    // Without quick-info entries the extension follows the same numbering-then-write path as the
    // other records.
    if (!quickInfoEntries) {
        CSetVisitor numbering("", kNoNumber);
        numbering.lastSpectrum = spectrum;
        numbering.lastExtension = extension - 1;
        WriteThrough(device, record, numbering);
        return;
    }
    // Only records implemented by CExtensionDataImpl can supply quick-info entries; any other
    // implementation, or a null device, is silently skipped.
    const auto* own = dynamic_cast<const CExtensionDataImpl*>(record.get());
    if (device == nullptr || own == nullptr) {
        return;
    }
    std::vector<CBlobEntry> entries;
    own->CopyQuickInfoExtensions(entries);
    CRecordWriter out;
    // Unlike the visitor path, which passes extension - 1, this encoding writes spectrum + 1 and
    // extension + 1 under the spectrum-condition type tag.
    EncodeExtensionRecord(out, kTypeSpectrumCondition, spectrum + 1, extension + 1, entries);
    WriteDeviceAdapter adapter(device);
    WriteToSink(adapter, out.Bytes());
}

// The size visitor is a member reused across calls, and its size field is read right after the
// visit; a null record reports 0.
template <class Record>
std::uint32_t CExternalSizeHandler::Measure(const std::shared_ptr<Record>& record)
{
    if (!record) {
        return 0;
    }
    record->Accept(m_visitor);
    return m_visitor.size;
}

std::uint32_t CExternalSizeHandler::GetAnalysisMetaInfoSize(const std::shared_ptr<WRITE::IAnalysisMetaInfo>& record)
{
    return Measure(record);
}

std::uint32_t CExternalSizeHandler::GetSegmentConditionSize(const std::shared_ptr<WRITE::ISegmentCondition>& record)
{
    return Measure(record);
}

std::uint32_t CExternalSizeHandler::GetSpectrumConditionSize(const std::shared_ptr<WRITE::ISpectrumCondition>& record)
{
    return Measure(record);
}

std::uint32_t CExternalSizeHandler::GetScanSpectrumSize(const std::shared_ptr<WRITE::IScanSpectrum>& record)
{
    return Measure(record);
}

std::uint32_t CExternalSizeHandler::GetLineSpectrumSize(const std::shared_ptr<WRITE::ILineSpectrum>& record)
{
    return Measure(record);
}

std::uint32_t CExternalSizeHandler::GetExtensionSize(const std::shared_ptr<WRITE::IExtension>& record)
{
    return Measure(record);
}

std::uint32_t CExternalSizeHandler::GetQuickInfoSize(const std::shared_ptr<WRITE::ISpectrumCondition>& condition,
                                                     const std::shared_ptr<WRITE::IScanSpectrum>& scan,
                                                     const std::shared_ptr<WRITE::ILineSpectrum>& line)
{
    // A condition is required; scan and line spectra are optional and, when present, are folded
    // into the same summary entry.
    if (!condition) {
        return 0;
    }
    CQuickInfoVisitor summary(nullptr);
    condition->Accept(summary);
    if (scan) {
        scan->Accept(summary);
    }
    if (line) {
        line->Accept(summary);
    }
    // The size is taken before Reset is called on the visitor.
    const std::uint32_t size = summary.entry.Size();
    summary.Reset();
    return size;
}

}  // namespace KVRA::QADO::TQF
