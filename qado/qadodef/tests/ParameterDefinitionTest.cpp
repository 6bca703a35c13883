/*
 * Tests ParameterDefinitionRecord and the entries built from it. The checks cover parsing of
 * allowed-value text made of "value:label" pairs split by ';', printing it back, independence from
 * the global locale, write-once setters and the flags word they set, typed getters that refuse the
 * wrong type, equality, and a collection keyed by parameter id. The status codes seen are 0 for
 * success, 1 for not present, 2 for already set, and 3 for bad text or a wrong type.
 */
#include "qadodef/ParameterDefinition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <locale>

namespace KVRA::QADO {
namespace parameter_definition_test {

TEST(ParameterDefinitionTest, AllowedValuesTextOnInt32Record)
{
    // Entries that fail to parse are skipped: a value that is not a number, an int32 overflow, or
    // a trailing empty entry. A number followed by junk keeps its leading digits. An empty value,
    // "1:low:x" or entries that are all empty give status 3, and the entries parsed before the bad
    // one stay stored.
    const struct {
        const char* text;
        std::uint32_t status;
        AllowedValueList<std::int32_t> stored;  // what the record holds afterwards, flag or not
    } cases[] = {
        {"1:low;2:high", 0, {{1, "low"}, {2, "high"}}},
        {"1:low;", 0, {{1, "low"}}},
        {"1::low", 0, {{1, "low"}}},
        {"-3:minus", 0, {{-3, "minus"}}},
        {"x:low;2:high", 0, {{2, "high"}}},
        {" 7abc:seven", 0, {{7, "seven"}}},
        {"99999999999:big;1:a", 0, {{1, "a"}}},
        {"", 0, {}},
        {":low", 3, {}},
        {"1:low:x", 3, {}},
        {";;", 3, {}},
        {"1:a;2:b:c;3:d", 3, {{1, "a"}}},
    };
    for (const auto& c : cases) {
        ParameterDefinitionRecord<std::int32_t> record(1, "p");
        EXPECT_EQ(record.SetAllowedValues(std::string(c.text)), c.status) << c.text;
        EXPECT_EQ(record.StoredAllowedValues(), c.stored) << c.text;
        AllowedValueList<std::int32_t> out{{9, "untouched"}};
        // After a failed parse the list counts as absent (1) even when some entries were stored.
        // After an empty text it counts as present (0).
        EXPECT_EQ(record.GetAllowedValues(out), c.status == 0 ? 0u : 1u) << c.text;
    }
}

TEST(ParameterDefinitionTest, AllowedValuesPrintBack)
{
    ParameterDefinitionRecord<std::int32_t> ints(1, "i");
    ASSERT_EQ(ints.SetAllowedValues(std::string("1:low;2:high")), 0u);
    std::string text;
    EXPECT_EQ(ParameterDefinitionEntryImpl<std::int32_t>(ints).GetAllowedValuesAsString(text), 0u);
    EXPECT_EQ(text, "1:low;2:high");

    ParameterDefinitionRecord<double> reals(2, "r");
    ASSERT_EQ(reals.SetAllowedValues(AllowedValueList<double>{{0.1, "a"}, {2.5e6, "b"}, {1234.5, "c"}, {-0.5, "d"}}), 0u);
    EXPECT_EQ(ParameterDefinitionEntryImpl<double>(reals).GetAllowedValuesAsString(text), 0u);
    // Doubles are printed in the short general form, so 2.5e6 becomes "2.5e+06" and 1234.5 keeps
    // its decimals.
    EXPECT_EQ(text, "0.1:a;2.5e+06:b;1234.5:c;-0.5:d");

    ParameterDefinitionRecord<std::vector<std::string>> words(3, "s");
    // String values are trimmed of surrounding spaces, so " on  " is stored and printed as "on".
    ASSERT_EQ(words.SetAllowedValues(std::string(" on  :yes;off:no")), 0u);
    EXPECT_EQ(ParameterDefinitionEntryImpl<std::vector<std::string>>(words).GetAllowedValuesAsString(text), 0u);
    EXPECT_EQ(text, "on:yes;off:no");

    // An empty list, set or not, has no text form.
    ParameterDefinitionRecord<std::int32_t> empty(4, "e");
    ASSERT_EQ(empty.SetAllowedValues(std::string()), 0u);
    text = "kept";
    // The output text is left untouched when there is nothing to print.
    EXPECT_EQ(ParameterDefinitionEntryImpl<std::int32_t>(empty).GetAllowedValuesAsString(text), 1u);
    EXPECT_EQ(ParameterDefinitionEntryImpl<std::int32_t>(ParameterDefinitionRecord<std::int32_t>(5, "n"))
                  .GetAllowedValuesAsString(text), 1u);
    EXPECT_EQ(text, "kept");
}

TEST(ParameterDefinitionTest, AllowedValuesTextIgnoresTheGlobalLocale)
{
    // The text form is printed in the C locale, so it must read back the same under any global locale.
    struct CommaPoint : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The global locale gets a comma as decimal point and a dot as group separator. It is restored
    // right after the parse, so later tests run under the previous locale.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    ParameterDefinitionRecord<double> reals(1, "r");
    const std::uint32_t status = reals.SetAllowedValues(std::string("1.5:a;1234:b;-0.25:c"));
    std::locale::global(previous);
    EXPECT_EQ(status, 0u);
    const AllowedValueList<double> expected{{1.5, "a"}, {1234.0, "b"}, {-0.25, "c"}};
    EXPECT_EQ(reals.StoredAllowedValues(), expected);
}

TEST(ParameterDefinitionTest, SettersWriteOnce)
{
    ParameterDefinitionRecord<double> record(7, "Collision_Energy_Act");
    EXPECT_EQ(record.SetDefaultValue(1.5), 0u);
    // A second set returns 2 and keeps the first value, as 846 confirms.
    EXPECT_EQ(record.SetDefaultValue(2.5), 2u);
    EXPECT_EQ(record.SetOptionalText3("eV"), 0u);
    EXPECT_EQ(record.SetOptionalText3("V"), 2u);
    // A failed parse (3) does not count as set, so the next valid text is taken, and only the one
    // after that returns 2.
    EXPECT_EQ(record.SetAllowedValues(std::string("x:y:z")), 3u);
    EXPECT_EQ(record.SetAllowedValues(std::string("1:a")), 0u);
    EXPECT_EQ(record.SetAllowedValues(std::string("2:b")), 2u);
    // 0x10 marks the allowed values (compare 857 and 859). The other two bits belong to the
    // default value and the third optional text.
    EXPECT_EQ(record.GetFlags(), 0x10u | 0x20u | 0x4u);

    const ParameterDefinitionEntryImpl<double> entry(record);
    double value = 0;
    EXPECT_EQ(entry.GetValue(value), 0u);
    EXPECT_EQ(value, 1.5);
    std::string unit;
    EXPECT_EQ(entry.GetOptionalText3(unit), 0u);
    EXPECT_EQ(unit, "eV");
    EXPECT_EQ(entry.GetName(), "Collision_Energy_Act");
    EXPECT_EQ(entry.GetParameterId(), 7);
}

TEST(ParameterDefinitionTest, FullConstructorSetsTextsDefaultAndParsedValues)
{
    const ParameterDefinitionRecord<std::int32_t> good(1, "n", "Display", "Group", "unit", "%d", "0:off;1:on", 1);
    // 0x3F covers four texts, the default and the allowed values. The bad record lacks 0x10
    // because "1:a:b" fails to parse, while its format text is still stored.
    EXPECT_EQ(good.GetFlags(), 0x3Fu);
    const ParameterDefinitionRecord<double> bad(2, "r", "a", "b", "c", "%0.0f", "1:a:b", 0.5);
    EXPECT_EQ(bad.GetFlags(), 0x2Fu);
    std::string format;
    EXPECT_EQ(ParameterDefinitionEntryImpl<double>(bad).GetOptionalText4(format), 0u);
    EXPECT_EQ(format, "%0.0f");
}

template <class T>
void ExpectBareEntry(const T& expectedEmpty)
{
    const ParameterDefinitionEntryImpl<T> entry(ParameterDefinitionRecord<T>(3, "bare"));
    std::string text = "x";
    std::int32_t number = 42;
    EXPECT_EQ(entry.GetOptionalText1(text), 1u);
    EXPECT_EQ(entry.GetOptionalText2(text), 1u);
    EXPECT_EQ(entry.GetOptionalText3(text), 1u);
    EXPECT_EQ(entry.GetOptionalText4(text), 1u);
    EXPECT_EQ(entry.GetOptionalText5(text), 1u);
    EXPECT_EQ(entry.GetAllowedValuesAsString(text), 1u);
    EXPECT_EQ(entry.GetOptionalNumber1(number), 1u);  // stored 255, but not present
    EXPECT_EQ(entry.GetOptionalNumber2(number), 1u);
    EXPECT_EQ(text, "x");
    EXPECT_EQ(number, 42);
    T value{};
    // The output is filled with junk for its type so that the test shows GetValue overwriting it
    // with the empty default.
    if constexpr (std::is_same_v<T, std::string>) {
        value = "junk";
    } else if constexpr (!std::is_arithmetic_v<T>) {
        value.resize(2);
    } else {
        value = 9;
    }
    EXPECT_EQ(entry.GetValue(value), 0u);
    EXPECT_EQ(value, expectedEmpty);
    EXPECT_EQ(entry.GetValueType(), ParameterValueTraits<T>::Type);
}

TEST(ParameterDefinitionTest, BareEntryOfEveryTypeReportsNothingPresent)
{
    ExpectBareEntry<std::int32_t>(0);
    ExpectBareEntry<double>(0.0);
    ExpectBareEntry<std::string>("");
    ExpectBareEntry<std::vector<std::int32_t>>({});
    ExpectBareEntry<std::vector<double>>({});
    ExpectBareEntry<std::vector<std::string>>({});
    EXPECT_EQ(static_cast<std::uint32_t>(ParameterValueType::VecInt32), 16u);
    EXPECT_EQ(static_cast<std::uint32_t>(ParameterValueType::VecReal64), 32u);
    EXPECT_EQ(static_cast<std::uint32_t>(ParameterValueType::VecString), 48u);
}

TEST(ParameterDefinitionTest, TypedGettersOfWrongTypeRefuseAndKeepOutput)
{
    ParameterDefinitionRecord<std::int32_t> record(1, "i");
    record.SetAllowedValues(std::string("1:a"));
    const IParameterDefinitionEntryPtr intEntry = MakeParameterDefinitionEntry(record);
    double d = 3.25;
    // An int32 entry asked for a double returns 3 and leaves the output unchanged.
    EXPECT_EQ(intEntry->GetValue(d), 3u);
    EXPECT_EQ(d, 3.25);
    AllowedValueList<double> reals{{1.0, "keep"}};
    EXPECT_EQ(intEntry->GetAllowedValues(reals), 3u);
    EXPECT_EQ(reals.size(), 1u);
    AllowedValueList<std::int32_t> ints;
    EXPECT_EQ(intEntry->GetAllowedValues(ints), 0u);
    EXPECT_EQ(ints, (AllowedValueList<std::int32_t>{{1, "a"}}));

    ParameterDefinitionRecord<std::string> textRecord(2, "s");
    textRecord.SetAllowedValues(std::string("a:b"));
    const IParameterDefinitionEntryPtr textEntry = MakeParameterDefinitionEntry(textRecord);
    EXPECT_EQ(textEntry->GetAllowedValues(ints), 3u);
    EXPECT_EQ(textEntry->GetAllowedValues(reals), 3u);
    std::string text;
    EXPECT_EQ(textEntry->GetAllowedValuesAsString(text), 0u);
    EXPECT_EQ(text, "a:b");
    std::vector<std::string> list;
    EXPECT_EQ(textEntry->GetValue(list), 3u);
}

TEST(ParameterDefinitionTest, EqualityIgnoresOptionalNumber1Only)
{
    ParameterDefinitionRecord<double> a(1, "p");
    a.SetOptionalNumber1(1);
    a.SetDefaultValue(2.0);
    ParameterDefinitionRecord<double> b(1, "p");
    b.SetOptionalNumber1(2);
    b.SetDefaultValue(2.0);
    const auto ea = MakeParameterDefinitionEntry(a);
    // Only OptionalNumber1 differs here, so the entries compare equal.
    EXPECT_TRUE(ea->IsEqual(MakeParameterDefinitionEntry(b)));

    ParameterDefinitionRecord<double> c(1, "p");
    c.SetOptionalNumber1(1);
    c.SetDefaultValue(2.0);
    c.SetOptionalNumber2(5);
    // A difference in OptionalNumber2, a different value type in either direction, or a null entry
    // each make entries unequal.
    EXPECT_FALSE(ea->IsEqual(MakeParameterDefinitionEntry(c)));
    EXPECT_FALSE(ea->IsEqual(MakeParameterDefinitionEntry(ParameterDefinitionRecord<std::int32_t>(1, "p"))));
    EXPECT_FALSE(MakeParameterDefinitionEntry(ParameterDefinitionRecord<double>(1, "p"))
                     ->IsEqual(MakeParameterDefinitionEntry(ParameterDefinitionRecord<std::int32_t>(1, "p"))));
    EXPECT_FALSE(ea->IsEqual(nullptr));

    ParameterDefinitionRecord<double> nan(1, "p");
    nan.SetDefaultValue(std::nan(""));
    const auto en = MakeParameterDefinitionEntry(nan);
    // A NaN default is not equal to itself, so an entry holding one is not equal even to itself.
    EXPECT_FALSE(en->IsEqual(en));
}

TEST(ParameterDefinitionTest, CollectionKeepsFirstEntryPerId)
{
    ParameterDefinitionCollectionAllTypes collection;
    // A second Add with the same id fails even when the value type differs, and the first entry
    // stays. A null entry is refused.
    EXPECT_TRUE(collection.Add(MakeParameterDefinitionEntry(ParameterDefinitionRecord<double>(5, "first"))));
    EXPECT_FALSE(collection.Add(MakeParameterDefinitionEntry(ParameterDefinitionRecord<std::string>(5, "second"))));
    EXPECT_TRUE(collection.Add(MakeParameterDefinitionEntry(ParameterDefinitionRecord<std::vector<double>>(2, "v"))));
    EXPECT_FALSE(collection.Add(nullptr));
    ASSERT_EQ(collection.size(), 2u);
    EXPECT_EQ(collection.at(5)->GetName(), "first");
    // Iteration starts at the lowest id, 2, which is the vector entry.
    EXPECT_EQ(collection.begin()->second->GetValueType(), ParameterValueType::VecReal64);
}

}  // namespace parameter_definition_test
}  // namespace KVRA::QADO
