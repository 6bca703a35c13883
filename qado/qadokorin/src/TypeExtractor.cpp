// The six type extractors of the definition tables and their factory.

#include "qadokorin/TypeExtractor.h"

#include "KorinText.h"
#include "qadokorin/KorinParameterFiles.h"

#include "qadodef/QADOException.h"

namespace KVRA::QADO::KORIN {

// Reserves room for 100 entries in every list of `entries`, so the first hundred names added to a
// list cause no reallocation.
KorinNameIndex::KorinNameIndex()
{
    for (auto& list : entries) {
        list.reserve(100);
    }
}

template <>
CTypeExtractor<std::int32_t>::CTypeExtractor(std::int32_t id, const std::string& name)
    : CTypeExtractorBase<std::int32_t>(id, name)
{
    // The int extractor stores the printf format "%d" as optional text 4, which callers read back
    // with GetOptionalText4.
    m_record.SetOptionalText4("%d");
}

template <>
CTypeExtractor<double>::CTypeExtractor(std::int32_t id, const std::string& name)
    : CTypeExtractorBase<double>(id, name)
{
    // With "%0.0f" a real value is shown without decimal places.
    m_record.SetOptionalText4("%0.0f");
}

template <>
CTypeExtractor<std::string>::CTypeExtractor(std::int32_t id, const std::string& name)
    : CTypeExtractorBase<std::string>(id, name)
{
    m_record.SetOptionalText4("%s");
}

template <>
std::uint32_t CTypeExtractor<std::int32_t>::SetDefault(const std::string& text)
{
    int value = 0;
    // A default that does not parse, such as "abc", is stored as 0. The tests show "yes" becoming
    // 1, so ParseInt accepts more than digits.
    if (!KorinParameterFiles::ParseInt(value, text)) {
        value = 0;
    }
    return m_record.SetDefaultValue(value);
}

template <>
std::uint32_t CTypeExtractor<double>::SetDefault(const std::string& text)
{
    double value = 0.0;
    // If ReadFirst fails, the default falls back to 0.0, just as the int case falls back to 0.
    if (!ReadFirst(text, value)) {
        value = 0.0;
    }
    return m_record.SetDefaultValue(value);
}

template <>
std::uint32_t CTypeExtractor<std::string>::SetDefault(const std::string& text)
{
    std::string value;
    // Text defaults lose their angle brackets: " <word> " is stored as "word" and "<>" as an empty
    // string.
    KorinParameterFiles::StripAngleBrackets(value, text);
    return m_record.SetDefaultValue(value);
}

template <>
std::uint32_t CTypeExtractor<std::int32_t>::SetAllowedValues(const KorinAllowedValues& values)
{
    // Only int extractors keep allowed values; enum values Low and High are stored with the
    // numbers 0 and 1.
    return m_record.SetAllowedValues(values);
}

template <>
std::uint32_t CTypeExtractor<double>::SetAllowedValues(const KorinAllowedValues&)
{
    // Reals and text ignore allowed values but still report ParameterStatusOk, so a table that
    // lists values for them still loads.
    return ParameterStatusOk;
}

template <>
std::uint32_t CTypeExtractor<std::string>::SetAllowedValues(const KorinAllowedValues&)
{
    return ParameterStatusOk;
}

template <class T>
std::uint32_t CVectorTypeExtractor<T>::SetDefault(const std::string& text)
{
    // ParseArrayText needs the "(0..n)" prefix: "(0..2) 1.5 2.5 3.5" gives three values, while "1
    // 2" gives an empty vector.
    std::vector<T> values;
    ParseArrayText(values, text);
    return this->m_record.SetDefaultValue(values);
}

// Explicit instantiations let other translation units use the SetDefault defined here for all
// three element types.
template class CVectorTypeExtractor<std::int32_t>;
template class CVectorTypeExtractor<double>;
template class CVectorTypeExtractor<std::string>;

ITypeExtractorPtr ITypeExtractor::Factory(const std::string& basetype, int dimension, const std::int32_t& id,
                                          const std::string& name)
{
    // bool and enum share the int32 extractor, and float shares the double one.
    const bool integer = basetype == "bool" || basetype == "int" || basetype == "enum";
    const bool real = basetype == "float" || basetype == "double";
    const bool text = basetype == "string";
    // An unknown basetype at dimension 0 throws with the text "ITypeExtractor::Factory". Any other
    // dimension, or an unknown basetype at dimension 1, reaches the final throw "could not
    // determine type of parameter".
    if (dimension == 0) {
        if (integer) {
            return std::make_shared<CTypeExtractor<std::int32_t>>(id, name);
        }
        if (real) {
            return std::make_shared<CTypeExtractor<double>>(id, name);
        }
        if (text) {
            return std::make_shared<CTypeExtractor<std::string>>(id, name);
        }
        throw CQADOFactoryException(3, __FILE__, __LINE__, "ITypeExtractor::Factory");
    }
    if (dimension == 1) {
        if (integer) {
            return std::make_shared<CVectorTypeExtractor<std::int32_t>>(id, name);
        }
        if (real) {
            return std::make_shared<CVectorTypeExtractor<double>>(id, name);
        }
        if (text) {
            return std::make_shared<CVectorTypeExtractor<std::string>>(id, name);
        }
    }
    throw CQADOFactoryException(3, __FILE__, __LINE__, "could not determine type of parameter");
}

}  // namespace KVRA::QADO::KORIN
