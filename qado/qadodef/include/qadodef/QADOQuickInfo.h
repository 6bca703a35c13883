#pragma once
// The per-spectrum summary record of the data-access layer: three keys, a data group and a flag group.

#include <array>
#include <cstdint>
#include <vector>

namespace KVRA::QADO {

class QADOQuickInfo {
public:
    class DataGroup {
    public:
        double retentionTime = 0.0;  ///< seconds
        std::uint32_t spectrumNumber = 0;
        double valueA = 0.0;
        double valueB = 0.0;  ///< first bound of the m/z measurement interval
        double valueC = 0.0;  ///< second bound of the m/z measurement interval
        double valueD = 0.0;
        double valueE = 0.0;
        double valueF = 0.0;
        std::vector<double> valueList1;  ///< the parent masses
        std::uint32_t summaryCode = 0;
        std::vector<double> valueList2;

        bool operator==(const DataGroup&) const = default;
    };

    class FlagGroup {
    public:
        std::array<bool, 4> flags1{};
        std::array<bool, 2> flags2{};
        bool flag3 = false;

        bool operator==(const FlagGroup&) const = default;
    };

    std::uint32_t analysisKey1 = 0;
    std::uint32_t analysisKey2 = 0;
    std::uint32_t moduleId = 0;
    DataGroup data;
    FlagGroup flags;

    bool operator==(const QADOQuickInfo&) const = default;
};

}  // namespace KVRA::QADO
