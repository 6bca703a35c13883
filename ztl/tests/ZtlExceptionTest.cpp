/*
 * Checks CZtlSuppException: the message table looked up by code and argument, the what() text made
 * of a fixed prefix, the message and an optional source location, copies that keep that text, and
 * the plain texts of the base exceptions.
 */
#include "ztl/ZtlException.h"

#include <gtest/gtest.h>

namespace ztl_exception_test {

using namespace KVRA::ZTL::GENERIC;

TEST(ZtlException, MessageTable)
{
    struct Case {
        std::int32_t code;
        std::string argument;
        std::string expected;
    };
    // Code 1 passes its argument through verbatim, code 26 ignores its argument, and codes without
    // an entry, 53 or negative, report their number instead.
    const Case cases[] = {
        {0, "x", "Unknown error"},
        {1, "own text", "own text"},
        {1, "", ""},
        {3, "a.bin", "Read error from file a.bin"},
        {13, "d",
         "Cannot get information for file/directory 'd' -- access denied.\nYou may not have sufficient rights for "
         "this file/directory.\n\nPlease check your access rights with your system administrator."},
        {21, "pos", "Reading from CBinaryReader out of bounds (pos)"},
        {26, "ignored", "Calling AsString() on an uninitialized CVersionNumber"},
        {35, "SOFTWARE\\X", "CRegistryHelper: Cannot open key SOFTWARE\\X"},
        {37, "K", "CRegistryHelper: Cannot set value for keyK"},
        {49, "", "DateTime: Illegal values"},
        {50, " (+25:00)", "DateTime: Illegal timezone (+25:00)"},
        {51, "x", "Using a CMagicNumber that is not initialized."},
        {52, "/d", "Cannot get disk free information for directory '/d'."},
        {53, "x", "Error code 53 without known error code"},
        {-7, "x", "Error code -7 without known error code"},
    };
    for (const auto& c : cases) {
        // BuildMessage and GetCodeText must agree for every code.
        EXPECT_EQ(CZtlSuppException::BuildMessage(c.code, c.argument), c.expected) << "code " << c.code;
        EXPECT_EQ(CZtlSuppException::GetCodeText(c.code, c.argument), c.expected) << "code " << c.code;
    }
}

TEST(ZtlException, WhatOfUnlocatedException)
{
    // The single-argument constructor carries no location: GetCode and GetLine both return -1.
    CZtlSuppException e(33);
    EXPECT_STREQ(e.what(), "CZtlSuppException::CRegistryHelper: Cannot connect to registry");
    EXPECT_EQ(e.GetCode(), -1);
    EXPECT_EQ(e.GetSuppCode(), 33u);
    EXPECT_EQ(e.GetLine(), -1);
    // Code 1 with an empty text leaves only the prefix.
    EXPECT_STREQ(CZtlSuppException(1, std::string()).what(), "CZtlSuppException::");
}

TEST(ZtlException, WhatOfLocatedException)
{
    const CSourceLocation at{"void f(int)", "src/f.cpp", 121};
    CZtlSuppException e(49, at, "");
    const std::string expected =
        "CZtlSuppException::DateTime: Illegal values in line 121 of file src/f.cpp in function void f(int)";
    EXPECT_EQ(e.what(), expected);
    // Calling what() a second time must give the same text, not a text with the location added
    // twice.
    EXPECT_EQ(e.what(), expected);  // composed again, same text

    const CZtlSuppException copy = e;
    EXPECT_EQ(copy.what(), expected);
    EXPECT_EQ(copy.GetSuppCode(), 49u);

    EXPECT_STREQ(CZtlSuppException(49, CSourceLocation{"", "f.cpp", 0}, "").what(),
                 "CZtlSuppException::DateTime: Illegal values");
    EXPECT_STREQ(CZtlSuppException(49, CSourceLocation{"", "f.cpp", 7}, "").what(),
                 "CZtlSuppException::DateTime: Illegal values in line 7 of file f.cpp");
}

TEST(ZtlException, LocationMacroNamesThisFunction)
{
    try {
        // ZTL_SOURCE_LOCATION takes the location of the throw site, and the exception is caught as
        // its CZtlException base.
        throw CZtlSuppException(2, ZTL_SOURCE_LOCATION, "");
    } catch (const CZtlException& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("NULL pointer to be dereferenced in line "), std::string::npos) << text;
        EXPECT_NE(text.find("ZtlExceptionTest.cpp in function "), std::string::npos) << text;
    }
}

TEST(ZtlException, BaseTexts)
{
    EXPECT_STREQ(GuidGenerationException().what(), "ZTL Base Exception");
    EXPECT_STREQ(ZTLBaseException().what(), "ZTL Base Exception");
    // Reached through std::exception, what() still includes the prefix.
    const std::exception& asStd = CZtlSuppException(0);
    EXPECT_STREQ(asStd.what(), "CZtlSuppException::Unknown error");
}

}  // namespace ztl_exception_test
