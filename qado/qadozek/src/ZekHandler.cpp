/*
 * Turns the exceptions of the foundation library, the store library and the instrument-information
 * decoder into the module's QADO content and foundation exceptions. TranslateException is called
 * from inside a catch block: it rethrows the active exception and throws the QADO counterpart.
 * StoreErrorText builds the message, adding the store library's description of the error number
 * when there is one. Any exception that none of its handlers catches leaves it unchanged.
 */
#include "qadozek/ZekHandler.h"

#include <exception>

#include "plax/krs_dorvel/KRSException.h"
#include "qadodef/QADOException.h"
#include "qadozek/ZekRecordReaders.h"
#include "ztl/ZtlException.h"

namespace KVRA::QADO::ZEK {

namespace {
constexpr std::int32_t kWrongRecordTag = 7;
constexpr std::int32_t kFoundationError = 6;
constexpr std::int32_t kBadStoreHeader = 133;
constexpr std::int32_t kBadInstrumentInformation = 304;
constexpr std::uint32_t kFoundationWrongTag = 25;
constexpr std::uint32_t kStoreHeaderCode = Dorvel::kKRSCodeBase | Dorvel::KRS_FILE_HEADER;
}  // namespace

std::string StoreErrorText(const ZTL::GENERIC::CZtlException& error)
{
    const auto* store = dynamic_cast<const Dorvel::CKRSException*>(&error);
    const std::string meaning = store != nullptr ? Dorvel::DescribeKRSError(store->GetErrorNumber()) : std::string();
    return meaning.empty() ? error.GetMessage() : error.GetMessage() + ": " + meaning;
}

void TranslateException()
{
    try {
        // Rethrows the exception being handled. The handlers below are tried in order, so the
        // wrong-tag supplement code and the store header code are checked before the general
        // foundation base handler is reached.
        throw;
    } catch (const ZTL::GENERIC::CZtlSuppException& error) {
        if (error.GetSuppCode() == kFoundationWrongTag) {
            throw CQADOContentException(kWrongRecordTag, __FILE__, __LINE__, error.GetMessage());
        }
        throw CQADOZtlException(kFoundationError, __FILE__, __LINE__, error.GetMessage());
    } catch (const Dorvel::CKRSException& error) {
        if (static_cast<std::uint32_t>(error.GetCode()) == kStoreHeaderCode) {
            throw CQADOContentException(kBadStoreHeader, __FILE__, __LINE__, StoreErrorText(error));
        }
        throw CQADOZtlException(kFoundationError, __FILE__, __LINE__, StoreErrorText(error));
    } catch (const KVRA::CInstrumentInformationException& error) {
        throw CQADOContentException(kBadInstrumentInformation, __FILE__, __LINE__, error.GetText());
    } catch (const ZTL::GENERIC::ZTLBaseException& error) {
        throw CQADOZtlException(kFoundationError, __FILE__, __LINE__, error.what());
    }
}

}  // namespace KVRA::QADO::ZEK
