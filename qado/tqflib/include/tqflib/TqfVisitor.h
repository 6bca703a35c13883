#pragma once
// Visitors of the container's record objects. A record object's Accept calls the one slot of its kind; the
// base's visits do nothing. CSizeVisitor measures a record; CWriteVisitor (TqfWriteVisitor.h) writes it.

#include "tqflib/TqfRecord.h"
#include "tqflib/TqfRecordReader.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace KVRA::QADO::TQF {

class CExtensionDataImpl;
class CLineSpectrumImpl;
class CScanSpectrumImpl;
class CSpectrumConditionImpl;
class CSegmentConditionImpl;
class CAnalysisMetaInfoImpl;
class CAnalysisConditionImpl;
class CInstrumentInfoImpl;

class CVisitor {
public:
    virtual void Visit(CExtensionDataImpl&) {}
    virtual void Visit(CLineSpectrumImpl&) {}
    virtual void Visit(CScanSpectrumImpl&) {}
    virtual void Visit(CSpectrumConditionImpl&) {}
    virtual void Visit(CSegmentConditionImpl&) {}
    virtual void Visit(CAnalysisMetaInfoImpl&) {}
    virtual void Visit(CAnalysisConditionImpl&) {}
    virtual void Visit(CInstrumentInfoImpl&) {}
    virtual ~CVisitor() = default;
};

/// The size the visited record will have on disk; a kind it does not measure keeps the last size.
class CSizeVisitor : public CVisitor {
public:
    void Visit(CExtensionDataImpl& record) override;
    void Visit(CLineSpectrumImpl& record) override;
    void Visit(CScanSpectrumImpl& record) override;
    void Visit(CSpectrumConditionImpl& record) override;
    void Visit(CSegmentConditionImpl& record) override;
    void Visit(CAnalysisMetaInfoImpl& record) override;

    std::uint32_t size = 0;
};

}  // namespace KVRA::QADO::TQF
