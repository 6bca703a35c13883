/*
 * Writes an analysis into the container through a factory chosen by kind. CTqfWriteAcqData hands
 * out factory-made parameter, scan, line, segment and meta-info objects, and each Add call sends
 * them through the TQFFlushDevice visitor. The steps are: pending parts are cleared, each object's
 * Accept stores its record in the device, a default segment may be created, and WriteSpectrum
 * passes the stored records to the writer's AddSpectrum. Segments and meta info are written as
 * soon as they are visited. The container identifies segments and spectra by number, so the GUIDs
 * returned to callers are nil.
 */
#include "qadotqf/TqfWriteAcqData.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"

namespace KVRA::QADO::TQF {

namespace {

constexpr const char* kSource = "tqfwriteanalysis";
// Factory kind used by CreateWriteAcqData; only devices of this kind create a default segment on
// demand.
constexpr std::int32_t kInProcessFactory = 16;
/// One tick per microsecond.
constexpr std::int32_t kTimeBase = 1;

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Flush device

TQFFlushDevice::TQFFlushDevice(std::shared_ptr<WRITE::IAnalysis> writer, ITQFObjectFactoryPtr factory,
                               std::int32_t kind)
    : m_writer(std::move(writer)), m_factory(std::move(factory)), m_kind(kind)
{
    // A device without a writer is refused at construction, so later methods dereference m_writer
    // without checks.
    if (!m_writer) {
        throw CQADOFactoryException(1, "tqfflushdevice", __LINE__, "TQFFlushDevice::TQFFlushDevice");
    }
}

// The three spectrum Visit overloads only store the record handle; nothing is written until
// WriteSpectrum.
void TQFFlushDevice::Visit(const CTqfWriteSpectrumLineData& lineData)
{
    m_line = lineData.Record();
}

void TQFFlushDevice::Visit(const CTqfWriteSpectrumRawData& profileData)
{
    m_scan = profileData.Record();
}

void TQFFlushDevice::Visit(const CTqfWriteSpectrumParameter& parameter)
{
    m_condition = parameter.Record();
}

void TQFFlushDevice::Visit(const CTqfWriteSegment& segment)
{
    // Unlike the spectrum parts, a segment is written at once. The writer reports the number it
    // assigned, which becomes the segment that later spectra go into.
    std::uint32_t number = 0;
    m_writer->AddSegment(number, segment.Record());
    m_currentSegment = static_cast<std::int32_t>(number);
    // The container names segments by number only; they all share the nil GUID.
    m_lastSegmentGuid = CGuid();
}

// Meta info is written at once when visited, not held for a later flush.
void TQFFlushDevice::Visit(const CTqfWriteAcqDataMetaInfo& metaInfo)
{
    m_writer->WriteAnalysisMetaInfo(metaInfo.Record());
}

// Called before each spectrum so that parts of an earlier spectrum cannot be written again with
// the next one.
void TQFFlushDevice::ClearPending()
{
    m_condition.reset();
    m_scan.reset();
    m_line.reset();
}

void TQFFlushDevice::EnsureSegment()
{
    // Only the in-process kind gets an automatic segment, and only while no segment is current
    // (-1); once a segment exists, it is reused.
    if (m_kind != kInProcessFactory || m_currentSegment != -1) {
        return;
    }
    std::uint32_t number = 0;
    m_writer->AddSegment(number, MakeShared(m_factory, m_factory->CreateSegmentCondition()));
    m_currentSegment = static_cast<std::int32_t>(number);
}

bool TQFFlushDevice::WriteSpectrum(bool withScan, bool withLine)
{
    // Returns false without writing when the condition is missing or a requested part was not
    // visited.
    if (!m_condition || (withScan && !m_scan) || (withLine && !m_line)) {
        return false;
    }
    // The spectrum goes into the current segment; the numbers the writer returns for spectrum,
    // scan and line are not kept.
    const auto segment = static_cast<std::uint32_t>(m_currentSegment);
    std::uint32_t spectrum = 0;
    std::uint32_t scan = 0;
    std::uint32_t line = 0;
    // Picks the writer overload from the requested parts: scan and line, scan only, or line only.
    if (withScan && withLine) {
        m_writer->AddSpectrum(spectrum, scan, line, segment, m_condition, m_scan, m_line);
    } else if (withScan) {
        m_writer->AddSpectrum(spectrum, scan, segment, m_condition, m_scan);
    } else {
        m_writer->AddSpectrum(spectrum, line, segment, m_condition, m_line);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Analysis

QADO::WRITE::IAcquiredDataPtr CTqfWriteAcqData::Create(const std::string& path, std::int32_t kind, std::int32_t,
                                                       std::int32_t)
{
    return QADOGuard([&]() -> QADO::WRITE::IAcquiredDataPtr {
        // The two trailing integer options are not used, and the time base is passed by address
        // when the writer is created.
        const ITQFObjectFactoryPtr factory = CreateTqfObjectFactory(kind);
        const std::int32_t timeBase = kTimeBase;
        std::shared_ptr<WRITE::IAnalysis> writer = MakeShared(factory, factory->CreateAnalysisWrite(path, &timeBase));
        // A null writer from the factory raises a factory exception with code 51.
        if (!writer) {
            throw CQADOFactoryException(51, kSource, __LINE__, "CTqfWriteAcqData::Create");
        }
        return std::make_shared<CTqfWriteAcqData>(std::move(writer), factory, kind, path);
    });
}

CTqfWriteAcqData::CTqfWriteAcqData(std::shared_ptr<WRITE::IAnalysis> writer, ITQFObjectFactoryPtr factory,
                                   std::int32_t kind, std::string path)
    : m_device(std::move(writer), factory, kind), m_factory(std::move(factory)), m_path(std::move(path))
{
}

CGuid CTqfWriteAcqData::GetGuid()
{
    return m_device.Writer()->GetGuid();
}

Available CTqfWriteAcqData::GetAnalysisFlag(std::int32_t flag)
{
    // A false flag reports NotSupported rather than No.
    return m_device.Writer()->GetAnalysisFlag(flag) ? Available::Yes : Available::NotSupported;
}

Available CTqfWriteAcqData::GetRunGuid(CGuid& runGuid)
{
    runGuid = m_device.Writer()->GetRunGuid();
    // A nil run GUID counts as No.
    return AvailableIf(!runGuid.IsNil());
}

QADO::WRITE::IAcquiredDataMetaInfoPtr CTqfWriteAcqData::GetMetaInfo()
{
    return QADOGuard([&] {
        // Each call returns a new meta-info object from the factory; nothing is read back from the
        // analysis.
        return std::make_shared<CTqfWriteAcqDataMetaInfo>(MakeShared(m_factory, m_factory->CreateAnalysisMetaInfo()));
    });
}

Available CTqfWriteAcqData::SetMetaInfo(const QADO::WRITE::IAcquiredDataMetaInfoPtr& metaInfo)
{
    return QADOGuard([&] {
        // A null meta info is accepted and ignored; otherwise Accept makes the device write it at
        // once.
        if (metaInfo) {
            metaInfo->Accept(m_device);
        }
        return Available::Yes;
    });
}

QADO::WRITE::IMSSpectrumParameterPtr CTqfWriteAcqData::CreateSpectrumParameter()
{
    return QADOGuard([&] {
        // Each Create method wraps a fresh factory object, and the parameter also receives the
        // time base.
        return std::make_shared<CTqfWriteSpectrumParameter>(
            MakeShared(m_factory, m_factory->CreateSpectrumCondition()), kTimeBase);
    });
}

QADO::WRITE::IMSSpectrumRawDataPtr CTqfWriteAcqData::CreateSpectrumRawData()
{
    return QADOGuard([&] {
        return std::make_shared<CTqfWriteSpectrumRawData>(MakeShared(m_factory, m_factory->CreateScanSpectrum()));
    });
}

QADO::WRITE::IMSSpectrumReducedDataPtr CTqfWriteAcqData::CreateSpectrumReducedData()
{
    return QADOGuard([&] {
        return std::make_shared<CTqfWriteSpectrumLineData>(MakeShared(m_factory, m_factory->CreateLineSpectrum()));
    });
}

QADO::WRITE::ISegmentPtr CTqfWriteAcqData::CreateSegment()
{
    return QADOGuard([&] {
        return std::make_shared<CTqfWriteSegment>(MakeShared(m_factory, m_factory->CreateSegmentCondition()));
    });
}

Available CTqfWriteAcqData::AddSegment(CGuid& segmentGuid, const QADO::WRITE::ISegmentPtr& segment)
{
    return QADOGuard([&] {
        // A null segment returns Yes and leaves segmentGuid untouched.
        if (!segment) {
            return Available::Yes;
        }
        segment->Accept(m_device);
        // The device hands out the nil GUID for every segment, so try_emplace keeps the first
        // segment's number under that key and later segments do not replace the entry.
        segmentGuid = m_device.LastSegmentGuid();
        m_segments.try_emplace(segmentGuid, m_device.CurrentSegment());
        return Available::Yes;
    });
}

Available CTqfWriteAcqData::Add(CGuid& spectrumGuid, const CGuid* segmentGuid, const SpectrumObjects& objects)
{
    return QADOGuard([&] {
        // A given segment GUID is only checked against the recorded ones. The spectrum is still
        // written into the device's current segment, which is the last one added.
        if (segmentGuid != nullptr && m_segments.find(*segmentGuid) == m_segments.end()) {
            throw CQADOContentException(145, kSource, __LINE__, "writing to TQF analysis: invalid segment guid");
        }
        // A missing parameter, or a part pointer that refers to an empty object, returns Yes
        // without writing anything.
        if (!objects.parameter || (objects.profileData != nullptr && !*objects.profileData) ||
            (objects.lineData != nullptr && !*objects.lineData)) {
            return Available::Yes;
        }
        // Only what this call hands over is written: parts left from an earlier spectrum never stand in for an
        // object of another module that this device does not take.
        m_device.ClearPending();
        objects.parameter->Accept(m_device);
        if (objects.profileData != nullptr) {
            (*objects.profileData)->Accept(m_device);
        }
        if (objects.lineData != nullptr) {
            (*objects.lineData)->Accept(m_device);
        }
        // Without a segment GUID, the in-process kind may first create a default segment.
        if (segmentGuid == nullptr) {
            m_device.EnsureSegment();
        }
        if (!m_device.WriteSpectrum(objects.profileData != nullptr, objects.lineData != nullptr)) {
            // No when the device lacked a part it was asked to write.
            return Available::No;
        }
        // The container gives spectra no GUIDs of their own.
        spectrumGuid = CGuid();
        return Available::Yes;
    });
}

Available CTqfWriteAcqData::AddSpectrum(CGuid& spectrumGuid, const CGuid& segmentGuid,
                                        const QADO::WRITE::IMSSpectrumParameterPtr& parameter,
                                        const QADO::WRITE::IMSSpectrumReducedDataPtr& lineData)
{
    // The AddSpectrum overloads only pack their objects into SpectrumObjects, where a null pointer
    // marks a part that the overload does not write.
    return Add(spectrumGuid, &segmentGuid, {parameter, nullptr, &lineData});
}

Available CTqfWriteAcqData::AddSpectrum(CGuid& spectrumGuid, const CGuid& segmentGuid,
                                        const QADO::WRITE::IMSSpectrumParameterPtr& parameter,
                                        const QADO::WRITE::IMSSpectrumRawDataPtr& profileData)
{
    return Add(spectrumGuid, &segmentGuid, {parameter, &profileData, nullptr});
}

Available CTqfWriteAcqData::AddSpectrum(CGuid& spectrumGuid, const CGuid& segmentGuid,
                                        const QADO::WRITE::IMSSpectrumParameterPtr& parameter,
                                        const QADO::WRITE::IMSSpectrumRawDataPtr& profileData,
                                        const QADO::WRITE::IMSSpectrumReducedDataPtr& lineData)
{
    return Add(spectrumGuid, &segmentGuid, {parameter, &profileData, &lineData});
}

Available CTqfWriteAcqData::AddSpectrum(CGuid& spectrumGuid, const QADO::WRITE::IMSSpectrumParameterPtr& parameter,
                                        const QADO::WRITE::IMSSpectrumReducedDataPtr& lineData)
{
    spectrumGuid = CGuid();
    return Add(spectrumGuid, nullptr, {parameter, nullptr, &lineData});
}

Available CTqfWriteAcqData::AddSpectrum(CGuid& spectrumGuid, const QADO::WRITE::IMSSpectrumParameterPtr& parameter,
                                        const QADO::WRITE::IMSSpectrumRawDataPtr& profileData)
{
    return Add(spectrumGuid, nullptr, {parameter, &profileData, nullptr});
}

Available CTqfWriteAcqData::AddSpectrum(CGuid& spectrumGuid, const QADO::WRITE::IMSSpectrumParameterPtr& parameter,
                                        const QADO::WRITE::IMSSpectrumRawDataPtr& profileData,
                                        const QADO::WRITE::IMSSpectrumReducedDataPtr& lineData)
{
    spectrumGuid = CGuid();
    return Add(spectrumGuid, nullptr, {parameter, &profileData, &lineData});
}

Available CTqfWriteAcqData::Flush()
{
    return QADOGuard([&] {
        // Flushing only calls the writer's Unused15 and reports Yes once that returns.
        m_device.Writer()->Unused15();
        return Available::Yes;
    });
}

QADO::WRITE::IAcquiredDataPtr CreateWriteAcqData(const std::string& path, std::int32_t option1, std::int32_t option2)
{
    // Public entry point: creates the writer with the in-process factory kind and passes both
    // options on to Create, where they go unused.
    return CTqfWriteAcqData::Create(path, kInProcessFactory, option1, option2);
}

}  // namespace KVRA::QADO::TQF
