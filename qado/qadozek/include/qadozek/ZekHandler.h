#pragma once
// Translation of the foundation's and the record store's errors into data-access exceptions.

#include <string>

namespace KVRA::ZTL::GENERIC {
class CZtlException;
}

namespace KVRA::QADO::ZEK {

/// The message of a foundation error; a record-store error's code is followed by what it means.
std::string StoreErrorText(const ZTL::GENERIC::CZtlException& error);

/// Rethrows the exception being handled (call it inside a catch block):
/// CZtlSuppException code 25 -> CQADOContentException 7, other codes -> CQADOZtlException 6;
/// CKRSException 0xC4000040 -> CQADOContentException 133, others -> CQADOZtlException 6 (both with
/// StoreErrorText);
/// CInstrumentInformationException -> CQADOContentException 304; any other foundation error ->
/// CQADOZtlException 6; everything else unchanged.
[[noreturn]] void TranslateException();

}  // namespace KVRA::QADO::ZEK
