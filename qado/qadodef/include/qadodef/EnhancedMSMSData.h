#pragma once
// Records relating MS/MS spectra to their precursors: the stored form (EnhancedMSMSData, a list of nodes) and the
// per-spectrum form handed out by the summary table (EnhancedMSMSDataEx, the nodes as six parallel lists).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qadodef/ISerializableData.h"

namespace KVRA::QADO {

using EnhancedMSMSPair = std::pair<std::int32_t, std::int32_t>;
using EnhancedMSMSTuple = std::pair<float, float>;
using EnhancedMSMSValues = std::vector<float>;

/// One element of the node list: three numbers, each with a list of values.
class EnhancedMSMSDataNode {
public:
    EnhancedMSMSDataNode() = default;
    EnhancedMSMSDataNode(std::int32_t number1, EnhancedMSMSValues values1, std::int32_t number2,
                         EnhancedMSMSValues values2, std::int32_t number3, EnhancedMSMSValues values3);
    EnhancedMSMSDataNode(const EnhancedMSMSDataNode&) = default;
    EnhancedMSMSDataNode(EnhancedMSMSDataNode&&) = default;
    EnhancedMSMSDataNode& operator=(const EnhancedMSMSDataNode&) = default;
    EnhancedMSMSDataNode& operator=(EnhancedMSMSDataNode&&) = default;
    virtual ~EnhancedMSMSDataNode() = default;

    std::int32_t GetNumber1() const { return m_number1; }
    const EnhancedMSMSValues& GetValues1() const { return m_values1; }
    std::int32_t GetNumber2() const { return m_number2; }
    const EnhancedMSMSValues& GetValues2() const { return m_values2; }
    std::int32_t GetNumber3() const { return m_number3; }
    const EnhancedMSMSValues& GetValues3() const { return m_values3; }

    /// Record "EnhancedMSMSDataNode" version 1.1.
    void Serialize(ZTL::GENERIC::OBinaryBase& stream) const;
    /// Reads version 1.1, or 1.0 with its values stored as doubles; any other version raises
    /// CQADOVersionException 304.
    void Deserialize(ZTL::GENERIC::IBinaryBase& stream);

    bool operator==(const EnhancedMSMSDataNode& other) const;

private:
    std::int32_t m_number1 = 0;
    EnhancedMSMSValues m_values1;
    std::int32_t m_number2 = 0;
    EnhancedMSMSValues m_values2;
    std::int32_t m_number3 = 0;
    EnhancedMSMSValues m_values3;
};

/// The stored form, as the container and analysis-file modules read it.
class EnhancedMSMSData : public ISerializableData {
public:
    static const std::string& TypeGuidString();

    /// Record index and both pairs -1, no nodes and no tuples.
    EnhancedMSMSData() = default;
    EnhancedMSMSData(std::int32_t recordIndex, EnhancedMSMSPair firstPair, EnhancedMSMSPair secondPair,
                     std::vector<EnhancedMSMSDataNode> nodes, std::vector<EnhancedMSMSTuple> tuples);

    std::int32_t GetRecordIndex() const { return m_recordIndex; }
    const EnhancedMSMSPair& GetFirstPair() const { return m_firstPair; }
    const EnhancedMSMSPair& GetSecondPair() const { return m_secondPair; }
    const std::vector<EnhancedMSMSDataNode>& GetNodes() const { return m_nodes; }
    const std::vector<EnhancedMSMSTuple>& GetTuples() const { return m_tuples; }

    ZTL::GENERIC::CGuid GetTypeGuid() const override;
    /// Record "EnhancedMSMS" version 1.1.
    void Serialize(ZTL::GENERIC::OBinaryBase& stream) const override;
    /// Reads the version 1.1 record, or the earliest form (a bare node list, which keeps index, pairs and tuples).
    void Deserialize(ZTL::GENERIC::IBinaryBase& stream) override;

private:
    std::int32_t m_recordIndex = -1;
    EnhancedMSMSPair m_firstPair{-1, -1};
    EnhancedMSMSPair m_secondPair{-1, -1};
    std::vector<EnhancedMSMSDataNode> m_nodes;
    std::vector<EnhancedMSMSTuple> m_tuples;
};

/// The per-spectrum form: index, pairs, the node fields as six parallel lists, and the tuples.
class EnhancedMSMSDataEx : public ISerializableData {
public:
    static const std::string& TypeGuidString();

    /// Record index and both pairs -1, every list empty.
    EnhancedMSMSDataEx() = default;
    /// Copies index, pairs and tuples and appends every node's six fields to the six lists, in node order.
    explicit EnhancedMSMSDataEx(const EnhancedMSMSData& data);

    std::int32_t GetRecordIndex() const { return m_recordIndex; }
    const EnhancedMSMSPair& GetFirstPair() const { return m_firstPair; }
    const EnhancedMSMSPair& GetSecondPair() const { return m_secondPair; }
    const std::vector<std::int32_t>& GetNumbers1() const { return m_numbers1; }
    const std::vector<EnhancedMSMSValues>& GetValues1() const { return m_values1; }
    const std::vector<std::int32_t>& GetNumbers2() const { return m_numbers2; }
    const std::vector<EnhancedMSMSValues>& GetValues2() const { return m_values2; }
    const std::vector<std::int32_t>& GetNumbers3() const { return m_numbers3; }
    const std::vector<EnhancedMSMSValues>& GetValues3() const { return m_values3; }
    const std::vector<EnhancedMSMSTuple>& GetTuples() const { return m_tuples; }

    // Accessors under the names the format modules use.
    void GetIndex(std::int32_t& index) const { index = m_recordIndex; }
    /// The first pair (the record's second and third words).
    void GetValuePairA(EnhancedMSMSPair& pair) const { pair = m_firstPair; }
    /// The second pair (the record's fourth and fifth words).
    void GetValuePairB(EnhancedMSMSPair& pair) const { pair = m_secondPair; }
    void GetDoubles1(std::vector<std::int32_t>& numbers) const { numbers = m_numbers1; }
    void GetDoubles2(std::vector<std::int32_t>& numbers) const { numbers = m_numbers2; }
    void GetDoubles3(std::vector<std::int32_t>& numbers) const { numbers = m_numbers3; }
    void GetVector1(std::vector<EnhancedMSMSValues>& values) const { values = m_values1; }
    void GetVector2(std::vector<EnhancedMSMSValues>& values) const { values = m_values2; }
    void GetVector3(std::vector<EnhancedMSMSValues>& values) const { values = m_values3; }
    /// The tuples closing the record.
    void GetSpectrumTypeKeys(std::vector<EnhancedMSMSTuple>& tuples) const { tuples = m_tuples; }

    ZTL::GENERIC::CGuid GetTypeGuid() const override;
    /// Record "EnhancedMSMSDataEx" version 1.1.
    void Serialize(ZTL::GENERIC::OBinaryBase& stream) const override;
    /// A stored version below 1.0 reads nothing more; version 1.0 maps the codes 5 and 6 of numbers 2 to 128 and 256.
    void Deserialize(ZTL::GENERIC::IBinaryBase& stream) override;

    bool operator==(const EnhancedMSMSDataEx& other) const;

private:
    std::int32_t m_recordIndex = -1;
    EnhancedMSMSPair m_firstPair{-1, -1};
    EnhancedMSMSPair m_secondPair{-1, -1};
    std::vector<std::int32_t> m_numbers1;
    std::vector<EnhancedMSMSValues> m_values1;
    std::vector<std::int32_t> m_numbers2;
    std::vector<EnhancedMSMSValues> m_values2;
    std::vector<std::int32_t> m_numbers3;
    std::vector<EnhancedMSMSValues> m_values3;
    std::vector<EnhancedMSMSTuple> m_tuples;
};

}  // namespace KVRA::QADO
