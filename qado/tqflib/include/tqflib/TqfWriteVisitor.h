#pragma once
// The visitor that writes records to a sink: the data file of the analysis writer, or a device of a caller.

#include "qadocompression/ICompressor.h"
#include "tqflib/TqfConditions.h"
#include "tqflib/TqfExtensionData.h"
#include "tqflib/TqfLineSpectrum.h"
#include "tqflib/TqfMetaInfo.h"
#include "tqflib/TqfScanSpectrum.h"
#include "tqflib/TqfVisitor.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace KVRA::QADO::TQF {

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

    /// Scan spectra written afterwards are compressed when the compressor supports their data type.
    void SetCompressor(ICompressorPtr compressor) { m_compressor = std::move(compressor); }

    void Visit(CExtensionDataImpl& record) override { Write(record); }
    void Visit(CLineSpectrumImpl& record) override { Write(record); }
    void Visit(CScanSpectrumImpl& record) override { Write(record, m_compressor.get()); }
    void Visit(CSpectrumConditionImpl& record) override { Write(record); }
    void Visit(CSegmentConditionImpl& record) override { Write(record); }
    void Visit(CAnalysisMetaInfoImpl& record) override { Write(record); }
    void Visit(CAnalysisConditionImpl& record) override { Write(record); }
    void Visit(CInstrumentInfoImpl& record) override { Write(record); }

private:
    template <class Record, class... Extra>
    void Write(Record& record, Extra... extra)
    {
        CRecordWriter out;
        record.Encode(out, extra...);
        WriteToSink(*m_sink, out.Bytes());
    }

    Sink* m_sink;
    ICompressorPtr m_compressor;
};

}  // namespace KVRA::QADO::TQF
