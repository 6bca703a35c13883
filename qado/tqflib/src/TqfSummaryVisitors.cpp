/*
 * Two visitors walk a spectrum's records. CSetVisitor stamps segment, spectrum and block numbers
 * and creation values before writing, and CQuickInfoVisitor collects one quick-info row from the
 * same records. The counters count from 0, and each stamped number is its counter plus one. Order
 * matters: the spectrum condition must be visited before its parts, so that lastSpectrum already
 * counts it when they copy it.
 */
#include "tqflib/TqfSummaryVisitors.h"

#include "calibration/ICalibrationTransformatorFactory.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "tqflib/TqfExtensionData.h"
#include "tqflib/TqfLineSpectrum.h"
#include "tqflib/TqfMetaInfo.h"
#include "tqflib/TqfScanSpectrum.h"

#include <algorithm>

namespace KVRA::QADO::TQF {

CSetVisitor::CSetVisitor(std::string path, std::uint32_t creationValue)
    : m_path(std::move(path)), m_creationValue(creationValue)
{
}

// A part takes lastSpectrum + 1 without moving it, so every part visited after a condition carries
// that condition's number. Its own block counter is advanced first, so each part of a kind gets
// the next block number.
void CSetVisitor::Visit(CExtensionDataImpl& record)
{
    record.parentType = kTypeSpectrumCondition;
    record.spectrumId = lastSpectrum + 1;
    ++lastExtension;
    record.blockId = lastExtension + 1;
}

void CSetVisitor::Visit(CLineSpectrumImpl& record)
{
    record.spectrumId = lastSpectrum + 1;
    ++lastLine;
    record.blockId = lastLine + 1;
    // The line's stored sum and ranges are recomputed from its peaks before it is written.
    record.UpdateIntensitySum();
    record.UpdateIntensityRange();
    record.UpdatePositionRange();
}

void CSetVisitor::Visit(CScanSpectrumImpl& record)
{
    record.Block().spectrumId = lastSpectrum + 1;
    ++lastScan;
    record.Block().blockId = lastScan + 1;
}

void CSetVisitor::Visit(CSpectrumConditionImpl& record)
{
    record.segmentId = currentSegment + 1;
    // Only the condition advances the spectrum counter.
    ++lastSpectrum;
    record.spectrumId = lastSpectrum + 1;
    record.spectrumKind = spectrumKind;
}

void CSetVisitor::Visit(CSegmentConditionImpl& record)
{
    record.creationValue = m_creationValue;
    record.segmentId = currentSegment + 1;
}

void CSetVisitor::Visit(CAnalysisMetaInfoImpl& record)
{
    record.SetDataFilePath(m_path);
    record.value20 = m_creationValue;
}

void CQuickInfoVisitor::Visit(CExtensionDataImpl& record)
{
    record.CopyQuickInfoExtensions(extensions);
}

void SummariseCondition(const CSpectrumConditionImpl& record, QuickInfoEntry& entry)
{
    record.GetParentMasses(entry.parentMasses);
    // The count is capped at 255 to fit in a byte; CQuickInfoVisitor then throws through CheckFits
    // when there are more.
    entry.parentMassCount = static_cast<std::uint8_t>(std::min<std::size_t>(entry.parentMasses.size(), 255));
    entry.segmentId = record.segmentId;
    entry.spectrumId = record.spectrumId;
    entry.ticks = record.timeTicks;
    entry.polarity = record.polarity;
    entry.acquisitionMode = record.acquisitionMode;
    entry.scanMode = record.scanMode;
    entry.spectrumValue = record.spectrumValue;
}

void SummariseLine(const CLineSpectrumImpl& record, QuickInfoEntry& entry)
{
    entry.intensitySum = record.GetIntensitySum();
    record.GetFirstIntensity(entry.firstIntensity);
    // Only the largest intensity goes into the row, so the smallest is discarded.
    float smallest = 0.0f;
    record.GetIntensityRange(smallest, entry.largestIntensity);
    record.GetPositionRange(entry.firstPosition, entry.lastPosition);
}

void CQuickInfoVisitor::Visit(CLineSpectrumImpl& record)
{
    // Bit 2 marks a line spectrum in the row, and bit 1 a scan spectrum.
    entry.partBits |= 2;
    SummariseLine(record, entry);
}

void CQuickInfoVisitor::Visit(CScanSpectrumImpl&)
{
    entry.partBits |= 1;
}

void CQuickInfoVisitor::Visit(CSpectrumConditionImpl& record)
{
    SummariseCondition(record, entry);
    CheckFits(entry.parentMasses.size(), 255, "number of parent masses");
    kvra::calibration::ICalibrationTransformatorPtr transformator;
    record.GetCalibration(transformator);
    // A calibration, where there is one, is stored in the row as a serialized blob.
    if (transformator) {
        std::vector<unsigned char> blob;
        InternalTransformatorRegistry::GetFactory()->SerializeToBlob(transformator, blob);
        entry.SetCalibrationBlob(blob);
    }
}

void CQuickInfoVisitor::Visit(CAnalysisMetaInfoImpl& record)
{
    // The table head is optional; without one, the meta information adds nothing.
    if (m_tableHead != nullptr) {
        m_tableHead->instrumentId = record.GetDescriptionValues().instrumentId;
        m_tableHead->timeBase = static_cast<std::int32_t>(record.GetTimeBase());
    }
}

void CQuickInfoVisitor::Reset()
{
    // Clears the row and extensions so the next spectrum starts empty.
    entry = QuickInfoEntry();
    extensions.clear();
}

}  // namespace KVRA::QADO::TQF
