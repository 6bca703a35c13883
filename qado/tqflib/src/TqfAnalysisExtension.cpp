/*
 * Collects the records of "extension.tqf" in a directory whose type GUID matches a requested one,
 * comparing both in upper case. GetAnonymousData rewinds to the first record and fills the list
 * afresh. UpdateAnonymousData reads on from wherever the previous pass left the file, appending
 * records of the type of the list's first entry. Both share Collect, which stops at the file end
 * or at the first read that does not give a whole record.
 */
#include "tqflib/TqfAnalysisExtension.h"

#include "qadodef/QADOLog.h"
#include "tqflib/TqfFileHelper.h"

#include <algorithm>
#include <cctype>

namespace KVRA::QADO::TQF {

namespace {

std::string Upper(std::string text)
{
    // The unsigned char parameter keeps toupper defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

CAnalysisReadExtensionImpl::CAnalysisReadExtensionImpl(const std::string& directory)
    : m_file(directory, "extension.tqf")
{
}

bool CAnalysisReadExtensionImpl::IsAcquisitionRunning() const
{
    return QADOGuard([&] { return IsFileBeingWritten(m_file.GetFullPath()); });
}

void CAnalysisReadExtensionImpl::GetGuid(std::string& guid) const
{
    QADOGuard([&] { guid = m_file.GetGuid().ToString(); });
}

void CAnalysisReadExtensionImpl::Collect(AnonymousDataList& list, const std::string& type)
{
    const std::string wanted = Upper(type);
    while (!m_file.IsAtFileEnd()) {
        auto record = std::make_shared<CAnonymousDataImpl>();
        const int result = m_reader.Read(m_file.GetFile(), [&](CrcBufferAccess& payload, std::uint64_t offset) {
            record->Load(payload, offset);
        });
        // A read that does not give a whole record ends the pass; the list keeps what was found
        // before it.
        if (result != kRecordRead) {
            return;
        }
        if (Upper(record->GetTypeGuid().ToString()) == wanted) {
            list.emplace_back(record->GetRecordNumber(), record);
        }
    }
}

bool CAnalysisReadExtensionImpl::GetAnonymousData(AnonymousDataList& list, const std::string& type)
{
    return QADOGuard([&] {
        m_file.SeekToFirstRecord();
        list.clear();
        list.reserve(200);
        Collect(list, type);
        return !list.empty();
    });
}

bool CAnalysisReadExtensionImpl::UpdateAnonymousData(AnonymousDataList& list)
{
    return QADOGuard([&] {
        if (list.empty()) {
            return false;
        }
        // There is no seek here, so only records after the last pass are read. An empty list has
        // no type to look for. The result is true whenever the list holds any entry, old or new.
        Collect(list, list.front().second->GetTypeGuid().ToString());
        return !list.empty();
    });
}

std::shared_ptr<READ::IAnalysisExtension> CreateAnalysisReadExtension(const std::string& directory)
{
    return QADOGuard([&] { return std::make_shared<CAnalysisReadExtensionImpl>(directory); });
}

}  // namespace KVRA::QADO::TQF
