#pragma once
// The TQF module's write side: a new TQF analysis written through the data-access WRITE interfaces. Every write
// object handed back (meta info, segment, spectrum) goes to the container's analysis writer at once through the
// module's flush device; the files are completed when the last holder releases the analysis.

#include "qadogeneric/WriteInterfaces.h"
#include "qadotqf/TqfWriteAdapters.h"
#include "tqflib/TqfObjectFactory.h"
#include "ztl/Guid.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace KVRA::QADO::TQF {

/// Passes the records of the module's write objects to the analysis writer.
class TQFFlushDevice : public QADO::WRITE::FlushDevice {
public:
    /// An empty writer raises CQADOFactoryException 1 "TQFFlushDevice::TQFFlushDevice".
    TQFFlushDevice(std::shared_ptr<WRITE::IAnalysis> writer, ITQFObjectFactoryPtr factory, std::int32_t kind);

    using QADO::WRITE::FlushDevice::Visit;
    /// The three spectrum parts only become pending.
    void Visit(const CTqfWriteSpectrumLineData& lineData) override;
    void Visit(const CTqfWriteSpectrumRawData& profileData) override;
    void Visit(const CTqfWriteSpectrumParameter& parameter) override;
    /// Writes the segment condition; it becomes the current segment.
    void Visit(const CTqfWriteSegment& segment) override;
    void Visit(const CTqfWriteAcqDataMetaInfo& metaInfo) override;

    /// Forgets the pending spectrum parts.
    void ClearPending();
    /// With the in-process factory and no segment yet, writes a default segment condition.
    void EnsureSegment();
    /// Writes the pending condition with the pending scan and/or line spectrum that `withScan` / `withLine` ask
    /// for; false (nothing written) when one of them is not pending.
    bool WriteSpectrum(bool withScan, bool withLine);

    std::int32_t CurrentSegment() const noexcept { return m_currentSegment; }
    const KVRA::ZTL::GENERIC::CGuid& LastSegmentGuid() const noexcept { return m_lastSegmentGuid; }
    const std::shared_ptr<WRITE::IAnalysis>& Writer() const noexcept { return m_writer; }

private:
    std::shared_ptr<WRITE::IAnalysis> m_writer;
    std::shared_ptr<WRITE::ISpectrumCondition> m_condition;
    std::shared_ptr<WRITE::IScanSpectrum> m_scan;
    std::shared_ptr<WRITE::ILineSpectrum> m_line;
    std::int32_t m_currentSegment = -1;
    KVRA::ZTL::GENERIC::CGuid m_lastSegmentGuid;
    ITQFObjectFactoryPtr m_factory;
    std::int32_t m_kind;
};

class CTqfWriteAcqData : public QADO::WRITE::IAcquiredData {
public:
    /// A new analysis in the directory `path` (time base 1: one tick per microsecond), written by the
    /// analysis writer of a factory of `kind`; no writer raises CQADOFactoryException 51.
    static QADO::WRITE::IAcquiredDataPtr Create(const std::string& path, std::int32_t kind, std::int32_t option1,
                                                std::int32_t option2);

    CTqfWriteAcqData(std::shared_ptr<WRITE::IAnalysis> writer, ITQFObjectFactoryPtr factory, std::int32_t kind,
                     std::string path);

    CGuid GetGuid() override;
    /// NotSupported: the container has no analysis flags.
    Available GetAnalysisFlag(std::int32_t flag) override;
    Available GetRunGuid(CGuid& runGuid) override;
    QADO::WRITE::IAcquiredDataMetaInfoPtr GetMetaInfo() override;
    Available SetMetaInfo(const QADO::WRITE::IAcquiredDataMetaInfoPtr& metaInfo) override;
    QADO::WRITE::IMSSpectrumParameterPtr CreateSpectrumParameter() override;
    QADO::WRITE::IMSSpectrumRawDataPtr CreateSpectrumRawData() override;
    QADO::WRITE::IMSSpectrumReducedDataPtr CreateSpectrumReducedData() override;
    /// With a segment GUID: 145 "writing to TQF analysis: invalid segment guid" unless AddSegment gave it out.
    Available AddSpectrum(CGuid& spectrumGuid, const CGuid& segmentGuid,
                          const QADO::WRITE::IMSSpectrumParameterPtr& parameter,
                          const QADO::WRITE::IMSSpectrumReducedDataPtr& lineData) override;
    Available AddSpectrum(CGuid& spectrumGuid, const CGuid& segmentGuid,
                          const QADO::WRITE::IMSSpectrumParameterPtr& parameter,
                          const QADO::WRITE::IMSSpectrumRawDataPtr& profileData) override;
    Available AddSpectrum(CGuid& spectrumGuid, const CGuid& segmentGuid,
                          const QADO::WRITE::IMSSpectrumParameterPtr& parameter,
                          const QADO::WRITE::IMSSpectrumRawDataPtr& profileData,
                          const QADO::WRITE::IMSSpectrumReducedDataPtr& lineData) override;
    /// Without a segment GUID: a default segment is written before the first spectrum when none was added.
    Available AddSpectrum(CGuid& spectrumGuid, const QADO::WRITE::IMSSpectrumParameterPtr& parameter,
                          const QADO::WRITE::IMSSpectrumReducedDataPtr& lineData) override;
    Available AddSpectrum(CGuid& spectrumGuid, const QADO::WRITE::IMSSpectrumParameterPtr& parameter,
                          const QADO::WRITE::IMSSpectrumRawDataPtr& profileData) override;
    Available AddSpectrum(CGuid& spectrumGuid, const QADO::WRITE::IMSSpectrumParameterPtr& parameter,
                          const QADO::WRITE::IMSSpectrumRawDataPtr& profileData,
                          const QADO::WRITE::IMSSpectrumReducedDataPtr& lineData) override;
    QADO::WRITE::ISegmentPtr CreateSegment() override;
    /// `segmentGuid` receives the GUID under which the segment is known (the writer's: nil).
    Available AddSegment(CGuid& segmentGuid, const QADO::WRITE::ISegmentPtr& segment) override;
    /// Writes nothing: every object went to the files when it was added.
    Available Flush() override;

private:
    struct SpectrumObjects {
        const QADO::WRITE::IMSSpectrumParameterPtr& parameter;
        const QADO::WRITE::IMSSpectrumRawDataPtr* profileData;
        const QADO::WRITE::IMSSpectrumReducedDataPtr* lineData;
    };
    Available Add(CGuid& spectrumGuid, const CGuid* segmentGuid, const SpectrumObjects& objects);

    TQFFlushDevice m_device;
    ITQFObjectFactoryPtr m_factory;
    std::map<CGuid, std::int32_t> m_segments;
    std::string m_path;
};

/// The write registry's creator for format id 16.
QADO::WRITE::IAcquiredDataPtr CreateWriteAcqData(const std::string& path, std::int32_t option1, std::int32_t option2);

}  // namespace KVRA::QADO::TQF
