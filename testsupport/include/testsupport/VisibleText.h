#pragma once
// Texts whose tabs, blanks and line breaks matter, compared in a form that shows them (shared test support).
//
//   EXPECT_EQ(testsupport::Visible(actual), testsupport::Visible(expected));
//
// A failure then prints "\t" for a tab, "\n" for a line break and "·" for a blank.

#include <locale>
#include <string>
#include <string_view>

namespace testsupport {

inline std::string Visible(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        switch (c) {
        case '\t': shown += "\\t"; break;
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        case ' ': shown += "\xC2\xB7"; break;
        default: shown += c; break;
        }
    }
    return shown;
}

/// A numeric facet with a comma decimal point and grouping by three, to show that number texts ignore the
/// program-wide locale.
class CommaDecimalPoint : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

/// Installs a program-wide locale with CommaDecimalPoint for the object's lifetime.
class GlobalCommaLocale {
public:
    GlobalCommaLocale() : m_previous(std::locale::global(std::locale(std::locale::classic(), new CommaDecimalPoint)))
    {
    }
    ~GlobalCommaLocale() { std::locale::global(m_previous); }
    GlobalCommaLocale(const GlobalCommaLocale&) = delete;
    GlobalCommaLocale& operator=(const GlobalCommaLocale&) = delete;

private:
    std::locale m_previous;
};

}  // namespace testsupport
