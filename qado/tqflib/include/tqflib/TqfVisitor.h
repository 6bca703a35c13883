#pragma once
// Visitors of the container's record objects. A record object's Accept calls the one slot of its kind; the
// base's visits do nothing. CSizeVisitor measures a record, CWriteVisitor writes it to a sink.

#include "tqflib/TqfRecord.h"
#include "tqflib/TqfRecordReader.h"

#include <cstdint>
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
    void Visit(CSpectrumConditionImpl& record) override;
    void Visit(CSegmentConditionImpl& record) override;
    void Visit(CAnalysisMetaInfoImpl& record) override;

    std::uint32_t size = 0;
};

/// Hands the encoded bytes of a record to a sink.
inline void WriteToSink(CFileAccessLOWSTDIO& file, const std::vector<std::uint8_t>& bytes)
{
    WriteFileAll(file, bytes.data(), bytes.size());
}

/// Writes every visited record, its size and offset fields filled, to the sink at its position. A record is
/// encoded completely before the first byte goes out, so a value that does not fit its field writes nothing.
template <class Sink>
class CWriteVisitor : public CVisitor {
public:
    explicit CWriteVisitor(Sink* sink) : m_sink(sink) {}

    void Visit(CExtensionDataImpl& record) override { Write(record); }
    void Visit(CSpectrumConditionImpl& record) override { Write(record); }
    void Visit(CSegmentConditionImpl& record) override { Write(record); }
    void Visit(CAnalysisMetaInfoImpl& record) override { Write(record); }
    void Visit(CAnalysisConditionImpl& record) override { Write(record); }
    void Visit(CInstrumentInfoImpl& record) override { Write(record); }

private:
    template <class Record>
    void Write(Record& record)
    {
        CRecordWriter out;
        record.Encode(out);
        WriteToSink(*m_sink, out.Bytes());
    }

    Sink* m_sink;
};

}  // namespace KVRA::QADO::TQF
