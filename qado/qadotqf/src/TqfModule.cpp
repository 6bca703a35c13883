#include "qadotqf/TqfModule.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"

namespace KVRA::QADO::TQF {

namespace {
constexpr std::int32_t kNoReader = 51;
}  // namespace

bool RegisterTqfModule()
{
    // The analysis reader of the container library is not there yet: nothing to register.
    return false;
}

QADO::READ::IAcquiredDataPtr OpenReadAcqData(const std::string&)
{
    return QADOGuard([&]() -> QADO::READ::IAcquiredDataPtr {
        throw CQADOFactoryException(kNoReader, __FILE__, __LINE__, "CTqfReadAcqData::Create");
    });
}

}  // namespace KVRA::QADO::TQF
