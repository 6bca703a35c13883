/*
 * Reads from and appends to an in-memory byte blob, reporting success as a bool. The helpers below
 * raise the errors used when a read or a write fails.
 */
#include "calibration/legacycalibration/serialization/CalibBlobAccess.h"

#include <algorithm>
#include <stdexcept>

#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::vlqlegacy::CALIBRATION {

bool CalibBlobReadAccess::Read(unsigned char* destination, std::int64_t count)
{
    // Refuses a negative count, a negative position or more bytes than remain, without moving the
    // position; a count of 0 succeeds and copies nothing.
    if (count < 0 || m_position < 0 || count > Remaining()) {
        return false;
    }
    const Iterator from = m_begin + m_position;
    std::copy(from, from + count, destination);
    m_position += count;
    return true;
}

bool CalibBlobWriteAccess::Write(const unsigned char* source, std::int64_t count)
{
    // A non-positive count appends nothing, and the write reports success in every case.
    if (count > 0) {
        m_target.insert(m_target.end(), source, source + count);
    }
    return true;
}

namespace CalibratorUtil {

void ThrowReadFailed()
{
    KVRA_THROW_WITH_STACKTRACE(
        std::runtime_error("ReadAndThrow: fileAccess.Read(pBuffer, Bytes) is false: CVLQBaseException::READ_NUMBER_OF_BYTES"));
}

void ThrowWriteFailed()
{
    KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
        "WriteAndThrow: fileAccess.Write(pBuffer, Bytes) is false: CVLQBaseException::WRITE_NUMBER_OF_BYTES"));
}

}  // namespace CalibratorUtil

}  // namespace kvra::vlqlegacy::CALIBRATION
