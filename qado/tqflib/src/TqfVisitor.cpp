/*
 * Each of six record types gets a visit that stores the record's own Size() in the visitor's size
 * field, so one visitor can size any of these records without knowing its type.
 */
#include "tqflib/TqfVisitor.h"

#include "tqflib/TqfConditions.h"
#include "tqflib/TqfExtensionData.h"
#include "tqflib/TqfLineSpectrum.h"
#include "tqflib/TqfScanSpectrum.h"
#include "tqflib/TqfMetaInfo.h"

namespace KVRA::QADO::TQF {

void CSizeVisitor::Visit(CExtensionDataImpl& record)
{
    // This assigns rather than adds, so after visiting several records, size holds only the last
    // record's size.
    size = record.Size();
}

void CSizeVisitor::Visit(CLineSpectrumImpl& record)
{
    size = record.Size();
}

void CSizeVisitor::Visit(CScanSpectrumImpl& record)
{
    size = record.Size();
}

void CSizeVisitor::Visit(CSpectrumConditionImpl& record)
{
    size = record.Size();
}

void CSizeVisitor::Visit(CSegmentConditionImpl& record)
{
    size = record.Size();
}

void CSizeVisitor::Visit(CAnalysisMetaInfoImpl& record)
{
    size = record.Size();
}

}  // namespace KVRA::QADO::TQF
