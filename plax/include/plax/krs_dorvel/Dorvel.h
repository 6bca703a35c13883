#pragma once
// CDorvel: one open record-store file. This header gives the store's format types under the
// class's own names (CDorvel::CKey, CDorvel::CSearchOptions, CDorvel::DataBlockHeader ...).

#include <cstdint>
#include <string>

#include "plax/krs_dorvel/DorvelFormat.h"
#include "plax/krs_dorvel/FunctionProxy.h"
#include "plax/krs_dorvel/KRSException.h"

namespace Dorvel {

class CDorvel {
public:
    using eDataBlockType = Dorvel::eDataBlockType;
    using enum Dorvel::eDataBlockType;
    using CKey = Dorvel::CKey;
    using CSearchOptions = Dorvel::CSearchOptions;
    using DataBlockHeader = Dorvel::DataBlockHeader;
    using CSummaryContainer = Dorvel::CSummaryContainer;

    static std::string GetDataBlockTypeName(std::uint32_t type) { return Dorvel::GetDataBlockTypeName(type); }
};

}  // namespace Dorvel
