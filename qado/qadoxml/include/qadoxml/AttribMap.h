#pragma once
// Named numeric values of one item (for instance one peak of a peak list), ordered by name.

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>

namespace KVRA::QADO {

template <typename T>
class CAttribMap {
public:
    using MapType = std::map<std::string, T>;
    using const_iterator = typename MapType::const_iterator;

    CAttribMap() = default;
    CAttribMap(std::initializer_list<typename MapType::value_type> values) : m_values(values) {}
    CAttribMap(const CAttribMap&) = default;
    CAttribMap(CAttribMap&&) noexcept = default;
    CAttribMap& operator=(const CAttribMap&) = default;
    CAttribMap& operator=(CAttribMap&&) noexcept = default;
    virtual ~CAttribMap() = default;

    /// Sets (or replaces) the value of a name.
    void SetValue(const std::string& name, const T& value) { m_values[name] = value; }
    /// True and the value when the name is present; the output is untouched otherwise.
    bool GetValue(const std::string& name, T& value) const
    {
        const auto it = m_values.find(name);
        if (it == m_values.end()) {
            return false;
        }
        value = it->second;
        return true;
    }
    bool HasValue(const std::string& name) const { return m_values.count(name) != 0; }
    bool RemoveValue(const std::string& name) { return m_values.erase(name) != 0; }
    void Clear() { m_values.clear(); }

    std::size_t GetCount() const { return m_values.size(); }
    bool IsEmpty() const { return m_values.empty(); }
    const MapType& GetMap() const { return m_values; }
    const_iterator begin() const { return m_values.begin(); }
    const_iterator end() const { return m_values.end(); }

    friend bool operator==(const CAttribMap& a, const CAttribMap& b) { return a.m_values == b.m_values; }

private:
    MapType m_values;
};

}  // namespace KVRA::QADO
