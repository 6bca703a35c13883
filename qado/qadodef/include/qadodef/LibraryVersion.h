#pragma once
// Version text of the data-access library, written into the header records of the files it creates.

namespace KVRA::QADO {

/// "QADO" followed by the library's version; every module that stamps its files uses this text.
inline constexpr const char LibraryVersion[] = "QADO6.0.0.13";

}  // namespace KVRA::QADO
