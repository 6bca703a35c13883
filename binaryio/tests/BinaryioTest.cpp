/*
 * Tests the stream library end to end: the error category texts, the heap stream's range handling,
 * the typed readers on fixtures produced by the foundation library's writers, and the failures on
 * truncated or oversized data. The helpers catch a BinaryFailure and compare its code and its
 * what() text. Any other exception, or no exception at all, is recorded as a test failure.
 */
#include "binaryio/BinaryFailure.h"
#include "binaryio/BinaryReaders.h"
#include "binaryio/BinaryStream.h"
#include "binaryio/MagicNumber.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include <boost/exception/exception.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "ztl/BinaryArchive.h"

namespace binaryio_test {

using namespace kvra::binaryio;
using Bytes = std::vector<std::uint8_t>;
namespace ztl = KVRA::ZTL::GENERIC;

namespace {

std::optional<BinaryFailure> catchFailure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const BinaryFailure& e) {
        // Returned by value, so the code and the composed what() text stay available for the
        // checks after the catch.
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "no exception";
    return std::nullopt;
}

void expectFailure(const std::function<void()>& action, stream_errc code, const std::string& what)
{
    const auto e = catchFailure(action);
    if (!e) {
        // catchFailure has already recorded the failure, so nothing is left to compare.
        return;
    }
    EXPECT_EQ(e->code(), make_error_code(code));
    EXPECT_EQ(std::string(e->what()), what);
}

// Fixtures are written with the foundation library's writers.
Bytes bytesOf(const std::function<void(ztl::CBinary&)>& write, std::uint32_t flags = 1)
{
    ztl::CBinary binary;
    // Flags 1 is the default flag word, and 3 adds 64-bit length fields; callers pass the same
    // flags to the stream that reads the bytes.
    binary.SetFlags(flags);
    write(binary);
    return binary.GetBuffer();
}

}  // namespace

TEST(BinaryFailure, CategoryAndWhatText)
{
    const boost::system::error_category& category = stream_category();
    EXPECT_STREQ(category.name(), "binary io stream");
    EXPECT_EQ(&category, &stream_category());
    const std::pair<int, const char*> messages[] = {
        {0, "Success"},
        {1, "Unspecified stream error"},
        {2, "Binary position out of bounds"},
        {3, "Unexpected magic number"},
        {4, "Empty version number"},
        {5, "Unexpected version number"},
        {6, "End of stream"},
        {7, "Invalid operation"},
        {8, "Unknown stream error"},
        {-1, "Unknown stream error"},
    };
    for (const auto& [code, message] : messages) {
        EXPECT_EQ(category.message(code), message) << code;
    }

    // system_error joins the text and the category message with ": ", and an empty text yields the
    // message alone, as the next check shows.
    EXPECT_STREQ(BinaryFailure("Read position", make_error_code(stream_errc::position_out_of_bounds)).what(),
                 "Read position: Binary position out of bounds");
    EXPECT_STREQ(BinaryFailure("", make_error_code(stream_errc::end_of_stream)).what(), "End of stream");
    const BinaryFailure textOnly("Something");
    EXPECT_EQ(textOnly.code().value(), 1);
    EXPECT_EQ(&textOnly.code().category(), &stream_category());
    EXPECT_STREQ(textOnly.what(), "Something: Unspecified stream error");
    // Assigning a stream_errc to an error_code works only because the enum is declared as an error
    // code enum.
    const boost::system::error_code fromEnum = stream_errc::invalid_operation;
    EXPECT_EQ(fromEnum.value(), 7);
    EXPECT_STREQ(BinaryFailure(static_cast<const char*>("c"), fromEnum).what(), "c: Invalid operation");
}

TEST(BinaryFailure, ThrownWithItsOrigin)
{
    // Two bytes cannot hold a u32, so the first read throws.
    const Bytes bytes(2);
    IHeapBinary stream(bytes.data(), 2);
    std::uint32_t value = 0;
    try {
        stream >> value;
        FAIL() << "no exception";
    } catch (const boost::exception& e) {
        // BOOST_THROW_EXCEPTION attaches the throwing function, file and line.
        EXPECT_NE(boost::get_error_info<boost::throw_function>(e), nullptr);
        EXPECT_NE(boost::get_error_info<boost::throw_file>(e), nullptr);
        EXPECT_NE(boost::get_error_info<boost::throw_line>(e), nullptr);
        const auto* asSystemError = dynamic_cast<const boost::system::system_error*>(&e);
        ASSERT_NE(asSystemError, nullptr);
        EXPECT_STREQ(asSystemError->what(),
                     "Trying to read 4 bytes from buffer of size 2 at offset 0: Binary position out of bounds");
        // BinaryFailure is also a std::runtime_error, through boost::system::system_error.
        EXPECT_NE(dynamic_cast<const std::runtime_error*>(&e), nullptr);
    }
}

TEST(HeapBinary, EdgesOfTheRange)
{
    const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    IHeapBinary stream(bytes.data(), 10);
    EXPECT_EQ(stream.getFlags(), 1u);
    // From offset 8 only two bytes are left, so the 4-byte read fails and the position stays at 8.
    stream.doSetReadPos(origin::begin, 8);
    std::uint8_t out[4] = {};
    expectFailure([&] { stream.doRead(out, 4); }, stream_errc::position_out_of_bounds,
                  "Trying to read 4 bytes from buffer of size 10 at offset 8: Binary position out of bounds");
    EXPECT_EQ(stream.doGetReadPos(), 8);
    // doReadSome takes the remaining two bytes, 9 and 10, and reaches the end.
    EXPECT_EQ(stream.doReadSome(out, 4), 2u);
    EXPECT_EQ(out[1], 10);
    EXPECT_TRUE(stream.doIsEof());
    EXPECT_EQ(stream.doReadSome(out, 0), 0u);
    // Zero-byte reads succeed even at the end.
    stream.doRead(out, 0);

    stream.doSetReadPos(origin::begin, 0);
    EXPECT_EQ(stream.doSkip(3), 3);
    // Skips clamp to the end: 3 + 8 would be 11, so the result is the size, 10.
    EXPECT_EQ(stream.doSkip(8), 10);
    stream.doSetReadPos(origin::begin, 2);
    EXPECT_EQ(stream.doSkip(kSkipToEnd), 10);

    // From the end the offset counts backwards, so 10 - 3 = 7; the next seek then gives 7 - 2 = 5
    // from the current position.
    stream.doSetReadPos(origin::end, 3);
    EXPECT_EQ(stream.doGetReadPos(), 7);
    stream.doSetReadPos(origin::current, -2);
    EXPECT_EQ(stream.doGetReadPos(), 5);
    // Each pair lands outside 0..10 or overflows: end with 11 gives -1, end with -1 gives 11, and
    // current with -6 gives -1. Every one throws and leaves the position at 5.
    for (const auto& [from, offset] : {std::pair{origin::end, std::int64_t{11}}, std::pair{origin::end, std::int64_t{-1}},
                                       std::pair{origin::begin, std::int64_t{11}}, std::pair{origin::current, std::int64_t{-6}},
                                       std::pair{origin::end, INT64_MIN}, std::pair{origin::current, INT64_MAX}}) {
        expectFailure([&, from = from, offset = offset] { stream.doSetReadPos(from, offset); }, stream_errc::position_out_of_bounds,
                      "Read position: Binary position out of bounds");
        EXPECT_EQ(stream.doGetReadPos(), 5);
    }
    // An origin outside the enum is ignored: nothing is thrown, and the position stays at 5.
    stream.doSetReadPos(static_cast<origin::type>(9), 1);
    EXPECT_EQ(stream.doGetReadPos(), 5);
    EXPECT_EQ(stream.doGetSize(), 10);

    // A null data pointer yields an empty stream, whatever size is passed.
    IHeapBinary empty(nullptr, 5);
    EXPECT_EQ(empty.doGetSize(), 0);
    EXPECT_TRUE(empty.doIsEof());
}

TEST(TypedReaders, PlainValues)
{
    const Bytes bytes = bytesOf([](ztl::CBinary& b) {
        // The reads below mirror this order, so any width mismatch would shift every later value
        // or miss the end-of-stream check.
        b << std::uint8_t{0xAB} << true << std::uint16_t{0xBEEF} << std::uint32_t{0xDEADBEEF} << -2.25 << 1.5f
          << std::int64_t{-3} << std::uint8_t{2};
    });
    IHeapBinary stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::uint8_t u8 = 0;
    bool flag = false;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    double d = 0;
    float f = 0;
    std::int64_t i64 = 0;
    bool two = false;
    stream >> u8 >> flag >> u16 >> u32 >> d >> f >> i64 >> two;
    EXPECT_EQ(u8, 0xAB);
    EXPECT_TRUE(flag);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(d, -2.25);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(i64, -3);
    EXPECT_TRUE(two);  // any non-zero byte
    EXPECT_TRUE(stream.doIsEof());
}

TEST(MagicNumberIo, HashAndOwnRegistry)
{
    EXPECT_EQ(MagicNumber::hashName("abc"), 0xBFA02463u);
    // A null name and the empty name hash to the same value.
    EXPECT_EQ(MagicNumber::hashName(nullptr), 0xBFA00000u);
    EXPECT_EQ(MagicNumber::hashName(""), 0xBFA00000u);
    EXPECT_EQ(MagicNumber("CString-ASCII").value(), 0xBFAB271Du);
    EXPECT_EQ(MagicNumber("std_string_ascii", false).value(), 0xBFA29610u);

    // A name known to the foundation library's registry is unknown here.
    const ztl::CMagicNumber foundationTag("CDateTime");
    // The foundation tag registers "CDateTime" only in the foundation's own registry.
    EXPECT_EQ(ztl::CMagicNumber::GetName(0xBFAE4569u), "CDateTime");
    EXPECT_EQ(MagicNumber::getName(0xBFAE4569u), "<unknown number>");
    const MagicNumber first(0x0BADCAFEu, "First");
    const MagicNumber second(0x0BADCAFEu, std::string("Second"));
    // Tags compare by value alone, and a second registration of the same value replaces the name.
    EXPECT_EQ(first, second);
    EXPECT_EQ(MagicNumber::getName(0x0BADCAFEu), "Second");
}

TEST(MagicNumberIo, MismatchText)
{
    const MagicNumber abc("abc");
    abc.assertMagicIs(0xBFA02463u);
    expectFailure([&] { abc.assertMagicIs(0xBFAE4569u); }, stream_errc::unexpected_magic_number,
                  "Found bfae4569x (<unknown number>) but expected bfa02463x (abc): Unexpected magic number");

    // Four tags: the first is checked with expected, the next two go through one variable, and the
    // last one fails.
    const Bytes bytes = bytesOf([](ztl::CBinary& b) {
        b << std::uint32_t{0xBFA02463u} << std::uint32_t{0xBFA02463u} << std::uint32_t{0xBFA02463u}
          << std::uint32_t{0xBFA00002u};
    });
    IHeapBinary stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    stream >> expected(abc);
    MagicNumber variable;
    stream >> variable;  // unset: takes the value
    EXPECT_EQ(variable, abc);
    stream >> variable;  // set: asserts
    expectFailure([&] { stream >> variable; }, stream_errc::unexpected_magic_number,
                  "Found bfa00002x (<unknown number>) but expected bfa02463x (abc): Unexpected magic number");
    // Three 4-byte tags plus the failing one make 16, so the mismatching tag is consumed before
    // the check.
    EXPECT_EQ(stream.doGetReadPos(), 16);  // the failed tag was consumed
}

TEST(VersionNumberIo, ReadingAndComparing)
{
    const Bytes bytes = bytesOf([](ztl::CBinary& b) { b << ztl::CVersionNumber(1, 1) << ztl::CVersionNumber(1, 1); });
    IHeapBinary stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    expectFailure([&] { stream >> expected(VersionNumber()); }, stream_errc::empty_version_number,
                  "Invalid empty version: Empty version number");
    // The empty expectation threw before any byte was read.
    EXPECT_EQ(stream.doGetReadPos(), 0);
    // The stream holds 1.1; this failed check still consumes the first version, so the next read
    // takes the second.
    expectFailure([&] { stream >> expected(VersionNumber(1, 0)); }, stream_errc::unexpected_version_number,
                  "Found V1.1 but expecting V1.0: Unexpected version number");
    VersionNumber read;
    stream >> read;
    EXPECT_EQ(read, VersionNumber(1, 1));

    const VersionNumber empty;
    EXPECT_EQ(empty, VersionNumber());
    // An empty version differs from 0.0 and sorts before it.
    EXPECT_NE(empty, VersionNumber(0, 0));
    EXPECT_LT(empty, VersionNumber(0, 0));
    EXPECT_FALSE(VersionNumber(0, 0) < empty);
    EXPECT_FALSE(empty < empty);
    EXPECT_LT(VersionNumber(0, 3), VersionNumber(1, 0));
    // Minor numbers compare as integers, so 1.2 < 1.10.
    EXPECT_LT(VersionNumber(1, 2), VersionNumber(1, 10));
    EXPECT_FALSE(VersionNumber(2, 0) < VersionNumber(1, 9));
    EXPECT_EQ(VersionNumber(3, 12).toString(), "3.12");
    EXPECT_EQ(empty.toString(), "");
}

TEST(TypedReaders, ContainerSizeAndTexts)
{
    // Runs once with 32-bit length fields (flags 1) and once with 64-bit ones (flags 3); the
    // writer and the stream get the same flags.
    for (const std::uint32_t flags : {1u, 3u}) {
        const Bytes bytes = bytesOf(
            [](ztl::CBinary& b) {
                ztl::WriteContainerSize(b, 5);
                // The reads succeed under flags 3, where "std_string_ascii" is refused and any
                // other tag fails, so the writer's records must be the CString-ASCII kind, whose
                // length width follows the flag.
                b << std::string("calibrator") << std::string();
            },
            flags);
        IHeapBinary stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()), flags);
        EXPECT_EQ(readContainerSize(stream), 5u);
        std::string text;
        stream >> text;
        EXPECT_EQ(text, "calibrator");
        stream >> text;
        EXPECT_EQ(text, "");
        EXPECT_TRUE(stream.doIsEof());
    }

    const Bytes wide = bytesOf([](ztl::CBinary& b) { b << std::uint64_t{0x100000000ull}; });
    IHeapBinary wideStream(wide.data(), 8, 3);
    // 2^32 does not fit the u32 result.
    EXPECT_THROW(readContainerSize(wideStream), boost::numeric::positive_overflow);

    const Bytes plain = bytesOf([](ztl::CBinary& b) {
        // A "std_string_ascii" record with count 3 and no terminator.
        b << std::uint32_t{0xBFA29610u} << std::uint32_t{3};
        b.Write("xyz", 3);
    });
    IHeapBinary plainStream(plain.data(), static_cast<std::uint32_t>(plain.size()));
    std::string text;
    plainStream >> text;
    EXPECT_EQ(text, "xyz");
    IHeapBinary plainWide(plain.data(), static_cast<std::uint32_t>(plain.size()), 3);
    // The same bytes under 64-bit lengths are refused, with code 1 because the text-only
    // constructor was used.
    expectFailure([&] { plainWide >> text; }, stream_errc::unspecified,
                  "Incompatible container size alignment: Unspecified stream error");

    EXPECT_EQ(arrayMagic().value(), 0xBFA00001u);  // registered as "CArray" on first use
    const Bytes other = bytesOf([](ztl::CBinary& b) { b << std::uint32_t{0xBFA00001u} << std::uint32_t{0}; });
    IHeapBinary otherStream(other.data(), static_cast<std::uint32_t>(other.size()));
    // arrayMagic() above registered "CArray", so the found tag is named in the message.
    expectFailure([&] { otherStream >> text; }, stream_errc::unexpected_magic_number,
                  "Found bfa00001x (CArray) but expected bfab271dx (CString-ASCII): Unexpected magic number");

    const Bytes zero = bytesOf([](ztl::CBinary& b) { b << std::uint32_t{0xBFAB271Du} << std::uint32_t{0}; });
    IHeapBinary zeroStream(zero.data(), static_cast<std::uint32_t>(zero.size()));
    // A CString-ASCII length of 0 throws std::length_error, not a BinaryFailure.
    EXPECT_THROW(zeroStream >> text, std::length_error);
}

TEST(TypedReaders, ArraysAndDamagedData)
{
    const Bytes bytes = bytesOf([](ztl::CBinary& b) {
        // Five arrays: doubles, u32 words, an empty one, floats and bytes.
        ztl::WriteArrayHeader(b, 2);
        b << 1.5 << -0.25;
        ztl::WriteArrayHeader(b, 3);
        b << std::uint32_t{7} << std::uint32_t{8} << std::uint32_t{9};
        ztl::WriteArrayHeader(b, 0);
        ztl::WriteArrayHeader(b, 2);
        b << 0.5f << 2.0f;
        ztl::WriteArrayHeader(b, 3);
        b << std::uint8_t{1} << std::uint8_t{2} << std::uint8_t{3};
    });
    const auto readAll = [](IBinaryBase& stream) {
        std::vector<double> doubles;
        std::vector<std::uint32_t> words;
        // Starts non-empty to show that an empty array replaces the old contents.
        std::vector<std::uint32_t> none{99};
        std::vector<float> floats;
        std::vector<std::uint8_t> raw;
        readArray(stream, doubles);
        readArray(stream, words);
        readArray(stream, none);
        readArray(stream, floats);
        readArray(stream, raw);
        EXPECT_EQ(doubles, (std::vector<double>{1.5, -0.25}));
        EXPECT_EQ(words, (std::vector<std::uint32_t>{7, 8, 9}));
        EXPECT_TRUE(none.empty());
        EXPECT_EQ(floats, (std::vector<float>{0.5f, 2.0f}));
        EXPECT_EQ(raw, (Bytes{1, 2, 3}));
    };
    {
        IHeapBinary stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        readAll(stream);
        EXPECT_TRUE(stream.doIsEof());
    }
    // Every cut fails with an out-of-bounds read; nothing crashes.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        // Every prefix shorter than the full fixture must fail with code 2, either because an
        // exact read runs out or because a count is refused up front.
        IHeapBinary stream(bytes.data(), static_cast<std::uint32_t>(cut));
        const auto e = catchFailure([&] { readAll(stream); });
        ASSERT_TRUE(e.has_value()) << "cut at " << cut;
        EXPECT_EQ(e->code(), make_error_code(stream_errc::position_out_of_bounds)) << "cut at " << cut;
    }
    // Huge counts and lengths fail before anything is sized by them.
    struct Case {
        Bytes bytes;
        std::string what;
    };
    // Each case fails at offset 8, after the tag and the count. 4294967288 is the count times 8
    // for doubles. 34359738360 is 4294967295 × 8, above any u32, yet it is reported as out of
    // bounds rather than as a numeric overflow, because the header check runs before the narrowing
    // cast. 4294967294 is the text length minus its terminator.
    const Case cases[] = {
        {{0x01, 0x00, 0xA0, 0xBF, 0xFF, 0xFF, 0xFF, 0x1F},
         "Trying to read 4294967288 bytes from buffer of size 8 at offset 8: Binary position out of bounds"},
        {{0x01, 0x00, 0xA0, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0},
         "Trying to read 34359738360 bytes from buffer of size 9 at offset 8: Binary position out of bounds"},
        {{0x1D, 0x27, 0xAB, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},
         "Trying to read 4294967294 bytes from buffer of size 9 at offset 8: Binary position out of bounds"},
    };
    for (const auto& c : cases) {
        IHeapBinary stream(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
        expectFailure(
            [&] {
                // Picks the reader by the first byte, which tells the two array cases apart from
                // the text case.
                if (c.bytes[0] == 0x01) {
                    std::vector<double> values;
                    readArray(stream, values);
                } else {
                    std::string text;
                    stream >> text;
                }
            },
            stream_errc::position_out_of_bounds, c.what);
    }
}

}  // namespace binaryio_test
