#pragma once
// The reader of "extension.tqf": the anonymous-data records of an analysis directory, collected by type GUID,
// and read on while an acquisition still appends to the file.

#include "tqflib/AcquisitionReadableFile.h"
#include "tqflib/TqfExtensionData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KVRA::QADO::TQF {

/// (record number at head offset 12, the record).
using AnonymousDataList = std::vector<std::pair<std::uint32_t, std::shared_ptr<CAnonymousDataImpl>>>;

namespace READ {

class IAnalysisExtension {
public:
    /// True while another party holds "extension.tqf" open for writing.
    virtual bool IsAcquisitionRunning() const = 0;
    /// The container GUID as 36-character text.
    virtual void GetGuid(std::string& guid) const = 0;
    /// From the first data record: every record whose type GUID text equals `type` (any letter case); true when
    /// the list is not empty.
    virtual bool GetAnonymousData(AnonymousDataList& list, const std::string& type) = 0;
    /// From where the last scan stopped: appends the records of the type of the list's first entry; false for an
    /// empty list.
    virtual bool UpdateAnonymousData(AnonymousDataList& list) = 0;
    virtual ~IAnalysisExtension() = default;
};

}  // namespace READ

class CAnalysisReadExtensionImpl : public READ::IAnalysisExtension {
public:
    /// Opens "extension.tqf" of `directory`; a nonzero open code raises CQADOFileException "opening <path> for
    /// reading failed".
    explicit CAnalysisReadExtensionImpl(const std::string& directory);

    bool IsAcquisitionRunning() const override;
    void GetGuid(std::string& guid) const override;
    bool GetAnonymousData(AnonymousDataList& list, const std::string& type) override;
    bool UpdateAnonymousData(AnonymousDataList& list) override;

private:
    void Collect(AnonymousDataList& list, const std::string& type);

    CAcquisitionReadableFile m_file;
    CFramedRecordReader m_reader;
};

/// A new reader of "extension.tqf" in `directory`; errors leave through the data-access error funnel.
std::shared_ptr<READ::IAnalysisExtension> CreateAnalysisReadExtension(const std::string& directory);

}  // namespace KVRA::QADO::TQF
