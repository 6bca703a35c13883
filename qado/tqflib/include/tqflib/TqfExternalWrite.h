#pragma once
// The external write path: single container records streamed into a caller's device instead of
// "analysis.tqf", and the sizes those records (or a spectrum's quick-info entry) will take.

#include "tqflib/TqfSummaryVisitors.h"
#include "tqflib/TqfWriteVisitor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KVRA::QADO::TQF {

/// A caller's device: true when it took all the bytes.
class IWriteDevice {
public:
    virtual bool Write(const void* bytes, std::uint32_t count) = 0;
    virtual ~IWriteDevice() = default;
};

/// The device as a sink of the write visitor; a refusing device raises CQADOContentException 101
/// "writing incomplete".
class WriteDeviceAdapter {
public:
    explicit WriteDeviceAdapter(IWriteDevice* device) : m_device(device) {}
    void Write(const void* bytes, std::size_t count);

private:
    IWriteDevice* m_device;
};

inline void WriteToSink(WriteDeviceAdapter& sink, const std::vector<std::uint8_t>& bytes)
{
    sink.Write(bytes.empty() ? nullptr : bytes.data(), bytes.size());
}

namespace WRITE {

class IExternalWriteHandler {
public:
    virtual void WriteAnalysisMetaInfo(IWriteDevice* device, const std::shared_ptr<IAnalysisMetaInfo>& record,
                                       const std::string& text, std::uint32_t value) = 0;
    virtual void WriteSegmentCondition(IWriteDevice* device, const std::shared_ptr<ISegmentCondition>& record,
                                       std::uint32_t value, std::uint32_t segment) = 0;
    virtual void WriteSpectrumCondition(IWriteDevice* device, const std::shared_ptr<ISpectrumCondition>& record,
                                        std::uint32_t segment, std::uint32_t spectrum, std::uint32_t kind) = 0;
    virtual void WriteScanSpectrum(IWriteDevice* device, const std::shared_ptr<IScanSpectrum>& record,
                                   std::uint32_t spectrum, std::uint32_t scan) = 0;
    virtual void WriteLineSpectrum(IWriteDevice* device, const std::shared_ptr<ILineSpectrum>& record,
                                   std::uint32_t spectrum, std::uint32_t line) = 0;
    virtual void WriteExtension(IWriteDevice* device, const std::shared_ptr<IExtension>& record,
                                std::uint32_t spectrum, std::uint32_t extension, bool quickInfoEntries) = 0;
    virtual ~IExternalWriteHandler() = default;
};

class IExternalSizeHandler {
public:
    virtual std::uint32_t GetAnalysisMetaInfoSize(const std::shared_ptr<IAnalysisMetaInfo>& record) = 0;
    virtual std::uint32_t GetSegmentConditionSize(const std::shared_ptr<ISegmentCondition>& record) = 0;
    virtual std::uint32_t GetSpectrumConditionSize(const std::shared_ptr<ISpectrumCondition>& record) = 0;
    virtual std::uint32_t GetScanSpectrumSize(const std::shared_ptr<IScanSpectrum>& record) = 0;
    virtual std::uint32_t GetLineSpectrumSize(const std::shared_ptr<ILineSpectrum>& record) = 0;
    virtual std::uint32_t GetExtensionSize(const std::shared_ptr<IExtension>& record) = 0;
    virtual std::uint32_t GetQuickInfoSize(const std::shared_ptr<ISpectrumCondition>& condition,
                                           const std::shared_ptr<IScanSpectrum>& scan,
                                           const std::shared_ptr<ILineSpectrum>& line) = 0;
    virtual ~IExternalSizeHandler() = default;
};

}  // namespace WRITE

/// Writes one record into a device, numbered as the caller says (numbers count from 0 and are stored + 1).
/// A null device or record writes nothing.
class CExternalWriteHandler : public WRITE::IExternalWriteHandler {
public:
    void WriteAnalysisMetaInfo(IWriteDevice* device, const std::shared_ptr<WRITE::IAnalysisMetaInfo>& record,
                               const std::string& text, std::uint32_t value) override;
    void WriteSegmentCondition(IWriteDevice* device, const std::shared_ptr<WRITE::ISegmentCondition>& record,
                               std::uint32_t value, std::uint32_t segment) override;
    void WriteSpectrumCondition(IWriteDevice* device, const std::shared_ptr<WRITE::ISpectrumCondition>& record,
                                std::uint32_t segment, std::uint32_t spectrum, std::uint32_t kind) override;
    void WriteScanSpectrum(IWriteDevice* device, const std::shared_ptr<WRITE::IScanSpectrum>& record,
                           std::uint32_t spectrum, std::uint32_t scan) override;
    void WriteLineSpectrum(IWriteDevice* device, const std::shared_ptr<WRITE::ILineSpectrum>& record,
                           std::uint32_t spectrum, std::uint32_t line) override;
    /// With `quickInfoEntries` the record carries the object's quick-info list (it must be the library's own
    /// CExtensionDataImpl; another object writes nothing), else its extension list.
    void WriteExtension(IWriteDevice* device, const std::shared_ptr<WRITE::IExtension>& record,
                        std::uint32_t spectrum, std::uint32_t extension, bool quickInfoEntries) override;
};

/// Sizes of records before they are written; 0 for a null record.
class CExternalSizeHandler : public WRITE::IExternalSizeHandler {
public:
    std::uint32_t GetAnalysisMetaInfoSize(const std::shared_ptr<WRITE::IAnalysisMetaInfo>& record) override;
    std::uint32_t GetSegmentConditionSize(const std::shared_ptr<WRITE::ISegmentCondition>& record) override;
    std::uint32_t GetSpectrumConditionSize(const std::shared_ptr<WRITE::ISpectrumCondition>& record) override;
    std::uint32_t GetScanSpectrumSize(const std::shared_ptr<WRITE::IScanSpectrum>& record) override;
    std::uint32_t GetLineSpectrumSize(const std::shared_ptr<WRITE::ILineSpectrum>& record) override;
    std::uint32_t GetExtensionSize(const std::shared_ptr<WRITE::IExtension>& record) override;
    /// 60 + 4 x parent masses + calibration bytes of the spectrum's quick-info entry; 0 without a condition.
    std::uint32_t GetQuickInfoSize(const std::shared_ptr<WRITE::ISpectrumCondition>& condition,
                                   const std::shared_ptr<WRITE::IScanSpectrum>& scan,
                                   const std::shared_ptr<WRITE::ILineSpectrum>& line) override;

private:
    template <class Record>
    std::uint32_t Measure(const std::shared_ptr<Record>& record);
    CSizeVisitor m_visitor;
};

}  // namespace KVRA::QADO::TQF
