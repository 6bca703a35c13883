/*
 * Checks the library's binary archive format byte for byte. It covers magic-number tags and their
 * name registry, version records and little-endian plain values. It also covers string,
 * byte-buffer and text-array records in 32- and 64-bit length layouts, date and GUID records, and
 * the errors raised on damaged, truncated or oversized input. Most tests write with operator<<
 * into a CBinary, compare GetBuffer against an expected byte list, and read back through
 * CBinaryReader, IHeapBinary, IHistoryBinary, IFileBinary or BlindStream. Failures are identified
 * by supp code, whose text is the matching row of the table in ZtlException.cpp.
 */
#include "ztl/BinaryArchive.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <boost/numeric/conversion/cast.hpp>

#include "ztl/FileBinary.h"
#include "BinaryTestSupport.h"

namespace binary_archive_test {

using namespace KVRA::ZTL::GENERIC;
using ztltest::ExpectSupp;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const CBinary& binary)
{
    return binary.GetBuffer();
}

// A read stream that cannot tell how many bytes it still holds.
class BlindStream : public IBinaryBase {
public:
    explicit BlindStream(Bytes bytes) : m_bytes(std::move(bytes)) {}
    void Read(void* destination, std::uint32_t count) override
    {
        // A short read is an error here, so readers that rely on Read fail at the end of the data
        // rather than at a size check.
        if (ReadSome(destination, count) != count) {
            throw std::runtime_error("blind stream exhausted");
        }
    }
    std::uint32_t ReadSome(void* destination, std::uint32_t count) override
    {
        // Clamps to what is left: asking for 10 bytes with 4 left copies and returns 4.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, m_bytes.size() - m_position));
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position), n, static_cast<std::uint8_t*>(destination));
        m_position += n;
        return n;
    }
    // Skipping past the end stops at the end instead of moving the position beyond the data.
    void Skip(std::uint32_t count) override { m_position = std::min<std::size_t>(m_bytes.size(), m_position + count); }
    bool IsEof() override { return m_position == m_bytes.size(); }

private:
    Bytes m_bytes;
    std::size_t m_position = 0;
};

}  // namespace

TEST(MagicNumber, HashOfNames)
{
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"abc", 0xBFA02463u},          {"CDateTime", 0xBFAE4569u},       {"CDateTimeTZI", 0xBFA21EDCu},
        {"CString-ASCII", 0xBFAB271Du}, {"std_string_ascii", 0xBFA29610u}, {"", 0xBFA00000u},
        {"a", 0xBFA00C21u},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(CMagicNumber::HashName(name), expected) << name;
        EXPECT_EQ(CMagicNumber::HashName(std::string_view(name)), expected) << name;
    }
    // A null name hashes the same as the empty one.
    EXPECT_EQ(CMagicNumber::HashName(static_cast<const char*>(nullptr)), 0xBFA00000u);
    // Bytes above 0x7F count as unsigned.
    EXPECT_EQ(CMagicNumber::HashName("\xff"), (0xBFA00000u | (0x01FEu << 4)) ^ 1u);
}

TEST(MagicNumber, RegistryKeepsTheLastName)
{
    EXPECT_EQ(CMagicNumber::GetName(0x12345677u), "<unknown number>");
    const CMagicNumber first(0x12345678u, "First");
    EXPECT_EQ(first.GetName(), "First");
    const CMagicNumber second(0x12345678u, std::string("Second"));
    // The registry is static and keyed by value, so the later construction replaces the name for
    // every holder of 0x12345678, including first.
    EXPECT_EQ(CMagicNumber::GetName(0x12345678u), "Second");

    // Equal length and equal rotated sums: the same tag, the registry names the later one.
    const CMagicNumber ab("ab");
    const CMagicNumber other(std::string("``"));
    EXPECT_EQ(ab, other);
    EXPECT_EQ(ab.GetName(), "``");

    // Passing false skips registration: the value is still the hash, but the name lookup finds
    // nothing.
    const CMagicNumber quiet("NeverRegisteredName", false);
    EXPECT_EQ(quiet.GetValue(), CMagicNumber::HashName("NeverRegisteredName"));
    EXPECT_EQ(quiet.GetName(), "<unknown number>");
    EXPECT_FALSE(CMagicNumber().IsInitialized());
}

TEST(MagicNumber, MismatchMessages)
{
    const CMagicNumber expected("abc");
    expected.AssertMagicIs(0xBFA02463u);
    // Code 25 is the table's wrong-CMagicNumber row. The found value comes first and the expected
    // one second, each with its registered name.
    ExpectSupp([&] { expected.AssertMagicIs(0xBFA29610u); }, 25,
               "Found 0xbfa29610 (<unknown number>) but expected 0xbfa02463 (abc)");
    // 32-bit values are printed as such, never sign-extended.
    ExpectSupp([&] { expected.AssertMagicIs(0xFFFFFFFFu); }, 25,
               "Found 0xffffffff (<unknown number>) but expected 0xbfa02463 (abc)");

    // Reading a "std_string_ascii" tag where only "CString-ASCII" is accepted.
    CBinary data;
    // StdStringTag is not registered, which is why the message below names it as unknown.
    data << StdStringTag() << std::uint32_t{0};
    CBinaryReader reader(data);
    ExpectSupp([&] { ReadCString(reader); }, 25,
               "Found 0xbfa29610 (<unknown number>) but expected 0xbfab271d (CString-ASCII)");
}

TEST(MagicNumber, StreamOperators)
{
    CBinary data;
    data << CMagicNumber("abc") << CMagicNumber("abc") << CMagicNumber("abc");
    // Each tag is its 32-bit value with the lowest byte first, so 0xBFA02463 becomes 63 24 A0 BF.
    EXPECT_EQ(BytesOf(data), (Bytes{0x63, 0x24, 0xA0, 0xBF, 0x63, 0x24, 0xA0, 0xBF, 0x63, 0x24, 0xA0, 0xBF}));
    CBinaryReader reader(data);
    CMagicNumber variable;
    reader >> variable;  // an uninitialised variable takes what it finds
    EXPECT_EQ(variable.GetValue(), 0xBFA02463u);
    reader >> variable;  // now it asserts
    CMagicNumber other(0xBFA00001u, "CArray");
    ExpectSupp([&] { reader >> other; }, 25, "Found 0xbfa02463 (abc) but expected 0xbfa00001 (CArray)");
    // Three 4-byte tags give 3 × 4 = 12.
    EXPECT_EQ(reader.GetReadPos(), 12);  // the failed tag has been consumed
}

TEST(VersionNumber, Comparisons)
{
    const CVersionNumber v10(1, 0);
    const CVersionNumber v11(1, 1);
    const CVersionNumber v20(2, 0);
    const CVersionNumber none;
    EXPECT_EQ(v11.AsLong(), 0x00010001u);
    EXPECT_TRUE(v10 == CVersionNumber(1, 0));
    EXPECT_TRUE(v11 != v10);
    // Ordering uses AsLong, so 2.0 (0x00020000) is above 1.1 (0x00010001).
    EXPECT_TRUE(v20 > v11);
    EXPECT_FALSE(v10 > v11);
    EXPECT_TRUE(v10 < v11);
    ExpectSupp([&] { (void)none.AsLong(); }, 27, "");
    ExpectSupp([&] { (void)none.GetMajorNumber(); }, 28, "");
    ExpectSupp([&] { (void)none.GetMinorNumber(); }, 29, "");
    ExpectSupp([&] { (void)(none == v10); }, 30, "");
    ExpectSupp([&] { (void)(v10 == none); }, 30, "");
    // operator> has no check of its own, so the uninitialized operand throws through AsLong with
    // code 27, not 30.
    ExpectSupp([&] { (void)(v10 > none); }, 27, "");
}

TEST(VersionNumber, StreamOperators)
{
    CBinary data;
    data << CVersionNumber(1, 1) << CVersionNumber(1, 1);
    // Major then minor, each as two bytes with the lowest byte first.
    EXPECT_EQ(BytesOf(data), (Bytes{1, 0, 1, 0, 1, 0, 1, 0}));
    ExpectSupp([&] { data << CVersionNumber(); }, 31, "Variable not initialized");

    CBinaryReader reader(data);
    // Reading into a const version asserts that the stored value equals it. An uninitialized one
    // is rejected with code 31 before any byte is read.
    ExpectSupp([&] { reader >> static_cast<const CVersionNumber&>(CVersionNumber()); }, 31,
               "Variable not initialized");
    EXPECT_EQ(reader.GetReadPos(), 0);  // nothing read
    // A stored 1.1 read against an expected 1.0 raises code 32.
    ExpectSupp([&] { reader >> static_cast<const CVersionNumber&>(CVersionNumber(1, 0)); }, 32,
               "Found V1.1 but expecting V1.0");

    CVersionNumber variable;
    reader >> variable;  // takes whatever is stored
    EXPECT_EQ(variable.GetMajorNumber(), 1);
    EXPECT_EQ(variable.GetMinorNumber(), 1);

    CBinary more;
    more << CVersionNumber(65535, 2);
    CBinaryReader moreReader(more);
    CVersionNumber fixed(3, 0);
    // The major is printed unsigned, so 65535 does not show as -1.
    ExpectSupp([&] { moreReader >> fixed; }, 32, "Found V65535.2 but expecting V3.0");
}

TEST(BinaryArchive, PlainValuesAreLittleEndian)
{
    CBinary data;
    data << std::uint8_t{0x81} << std::int8_t{-2} << std::uint16_t{0x0102} << std::int16_t{-3}
         << std::uint32_t{0x01020304} << std::int32_t{-4} << std::uint64_t{0x0102030405060708ull}
         << std::int64_t{-5} << 1.5 << 2.5f << true << false;
    // Signed values are two's complement (-2 is FE, -3 is FD FF). 1.5 and 2.5f are their IEEE bit
    // patterns with the lowest byte first (ending F8 3F, and 00 00 20 40). Each bool takes one
    // byte.
    const Bytes expected = {0x81, 0xFE, 0x02, 0x01, 0xFD, 0xFF, 0x04, 0x03, 0x02, 0x01, 0xFC, 0xFF, 0xFF,
                            0xFF, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xFB, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F, 0x00,
                            0x00, 0x20, 0x40, 0x01, 0x00};
    EXPECT_EQ(BytesOf(data), expected);

    CBinaryReader reader(data);
    std::uint8_t u8 = 0;
    std::int8_t i8 = 0;
    std::uint16_t u16 = 0;
    std::int16_t i16 = 0;
    std::uint32_t u32 = 0;
    std::int32_t i32 = 0;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    double d = 0;
    float f = 0;
    bool t = false;
    bool u = true;
    reader >> u8 >> i8 >> u16 >> i16 >> u32 >> i32 >> u64 >> i64 >> d >> f >> t >> u;
    EXPECT_EQ(u8, 0x81);
    EXPECT_EQ(i8, -2);
    EXPECT_EQ(u16, 0x0102);
    EXPECT_EQ(i16, -3);
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_EQ(i32, -4);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(i64, -5);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(f, 2.5f);
    EXPECT_TRUE(t);
    EXPECT_FALSE(u);
    EXPECT_TRUE(reader.IsEof());

    const CBinary seven(Bytes{7});
    CBinaryReader boolReader(seven);
    bool b = false;
    boolReader >> b;  // any non-zero byte is true
    EXPECT_TRUE(b);
}

TEST(BinaryArchive, StringRecordLayout)
{
    struct Case {
        std::uint32_t flags;
        std::string text;
        Bytes expected;
    };
    // Each record is tag 0xBFAB271D, then the length including the terminating NUL ("Hi" stores
    // 3), then the characters and the NUL. Flags 3 widens only the length field, from 4 bytes to
    // 8.
    const Case cases[] = {
        {1, "", {0x1D, 0x27, 0xAB, 0xBF, 1, 0, 0, 0, 0}},
        {1, "Hi", {0x1D, 0x27, 0xAB, 0xBF, 3, 0, 0, 0, 'H', 'i', 0}},
        {3, "", {0x1D, 0x27, 0xAB, 0xBF, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {3, "Hi", {0x1D, 0x27, 0xAB, 0xBF, 3, 0, 0, 0, 0, 0, 0, 0, 'H', 'i', 0}},
    };
    for (const auto& c : cases) {
        CBinary data;
        data.SetFlags(c.flags);
        data << c.text;
        EXPECT_EQ(BytesOf(data), c.expected) << c.flags << " '" << c.text << "'";
        CBinary viaCString;
        viaCString.SetFlags(c.flags);
        viaCString << c.text.c_str();
        // Writing a std::string and writing its C string give identical records.
        EXPECT_EQ(viaCString, data);

        for (int reader = 0; reader < 2; ++reader) {
            // The reader gets the writer's flags, so it expects the same length width.
            CBinaryReader in(data, c.flags);
            // Starting from "old" shows that the read replaces the target rather than appending to
            // it.
            std::string back = "old";
            if (reader == 0) {
                in >> back;
            } else {
                ReadCString(in, back);
            }
            EXPECT_EQ(back, c.text);
            EXPECT_TRUE(in.IsEof());
        }
    }
}

TEST(BinaryArchive, StringReadersDifferOnOddRecords)
{
    // Writes a tag and a raw 32-bit length followed by the body bytes unchanged, so a record can
    // contain NULs or disagree with its length.
    const auto tagged = [](std::uint32_t tag, std::uint32_t length, const std::string& body) {
        CBinary data;
        data << tag << length;
        data.Write(body.data(), static_cast<std::uint32_t>(body.size()));
        return data;
    };
    // A NUL among the stored characters: the CString reader stops there, the std::string reader
    // keeps the characters as stored; both consume the whole record.
    {
        const CBinary data = tagged(0xBFAB271Du, 5, std::string("ab\0c\0", 5));
        CBinaryReader a(data);
        EXPECT_EQ(ReadCString(a), "ab");
        EXPECT_TRUE(a.IsEof());
        CBinaryReader b(data);
        std::string text;
        b >> text;
        // The std::string reader takes length minus one characters and treats the last stored byte
        // as the terminator, so a length of 5 gives 4 characters.
        EXPECT_EQ(text, std::string("ab\0c", 4));
        EXPECT_TRUE(b.IsEof());
    }
    // Length 0: empty for the CString reader, a length error for the std::string reader.
    {
        const CBinary data = tagged(0xBFAB271Du, 0, "");
        CBinaryReader a(data);
        EXPECT_EQ(ReadCString(a), "");
        CBinaryReader b(data);
        std::string text;
        EXPECT_THROW(b >> text, std::length_error);
    }
    // The read-only "std_string_ascii" form: count, characters, no terminator.
    {
        const CBinary data = tagged(0xBFA29610u, 3, "xyz");
        CBinaryReader in(data);
        std::string text;
        in >> text;
        EXPECT_EQ(text, "xyz");
        EXPECT_TRUE(in.IsEof());
        // A 64-bit-length reader refuses this form with code 22, the table's storage-alignment
        // row, and text keeps its earlier value.
        CBinaryReader wide(data, 3);
        ExpectSupp([&] { wide >> text; }, 22, "");
        EXPECT_EQ(text, "xyz");
    }
    // Any other tag names "CString-ASCII" as the expected one.
    {
        const CBinary data = tagged(0xBFA00002u, 1, std::string("\0", 1));
        CBinaryReader in(data);
        std::string text = "kept";
        ExpectSupp([&] { in >> text; }, 25,
                   "Found 0xbfa00002 (<unknown number>) but expected 0xbfab271d (CString-ASCII)");
        // A rejected tag leaves the target unchanged.
        EXPECT_EQ(text, "kept");
    }
}

TEST(BinaryArchive, RoundTripsOnBothLengthWidths)
{
    for (const std::uint32_t flags : {1u, 3u}) {
        CBinary payload(std::string("\x00\x01\xff", 3));
        const std::vector<std::string> texts = {"one", "", "three"};
        CBinary data;
        data.SetFlags(flags);
        // The reads below use temporaries of the expected tag and version, which assert the stored
        // values instead of storing into them.
        data << CMagicNumber("RoundTrip") << CVersionNumber(1, 0) << payload << CBinary() << std::string("text")
             << texts << std::vector<std::string>{};
        WriteArrayHeader(data, 2);
        data << 1.25 << -7.0;

        CBinaryReader in(data, flags);
        CBinary payloadBack;
        // The pre-filled targets show that empty records clear them rather than leave old content.
        CBinary emptyBack(std::string("junk"));
        std::string textBack;
        std::vector<std::string> textsBack;
        std::vector<std::string> emptyTexts{"junk"};
        in >> CMagicNumber("RoundTrip") >> CVersionNumber(1, 0) >> payloadBack >> emptyBack >> textBack >> textsBack
            >> emptyTexts;
        EXPECT_EQ(payloadBack, payload);
        // After a read, the buffer's write position equals its size, 3.
        EXPECT_EQ(payloadBack.GetWritePos(), 3);
        EXPECT_EQ(emptyBack.GetSize(), 0);
        EXPECT_EQ(textBack, "text");
        EXPECT_EQ(textsBack, texts);
        EXPECT_TRUE(emptyTexts.empty());
        // The second argument is the byte count per element, used to check the count against the
        // remaining data, as the 1000 × 8 case below shows.
        EXPECT_EQ(ReadArrayHeader(in, 8), 2u);
        double a = 0;
        double b = 0;
        in >> a >> b;
        EXPECT_EQ(a, 1.25);
        EXPECT_EQ(b, -7.0);
        EXPECT_TRUE(in.IsEof()) << flags;
    }

    // Layout of the byte buffer and the text array on a 32-bit stream.
    CBinary data;
    data << CBinary(std::string("ab")) << std::vector<std::string>{"x"};
    // A byte buffer is a length followed by its bytes, with no tag. A text array is tag
    // 0xBFA00003, then a count, then one full string record per element.
    EXPECT_EQ(BytesOf(data), (Bytes{2, 0, 0, 0, 'a', 'b', 0x03, 0x00, 0xA0, 0xBF, 1, 0, 0, 0, 0x1D, 0x27, 0xAB,
                                    0xBF, 2, 0, 0, 0, 'x', 0}));
}

TEST(BinaryArchive, FixedTags)
{
    EXPECT_EQ(ArrayTag().GetValue(), 0xBFA00001u);
    EXPECT_EQ(StringArrayTag().GetValue(), 0xBFA00003u);
    EXPECT_EQ(MapTag().GetValue(), 0xBFA00004u);
    EXPECT_EQ(OptionalTag().GetValue(), CMagicNumber::HashName("Optional"));
    EXPECT_EQ(StringTag().GetValue(), 0xBFAB271Du);
    EXPECT_EQ(CMagicNumber::GetName(0xBFA00004u), "CMap");
    EXPECT_EQ(CMagicNumber::GetName(0xBFA00001u), "CArray");
    // StdStringTag is never registered, so mismatch messages name it as unknown.
    EXPECT_EQ(CMagicNumber::GetName(StdStringTag().GetValue()), "<unknown number>");
}

TEST(BinaryArchive, LengthFieldsThatDoNotFit)
{
    // 64-bit lengths whose high word is set.
    CBinary wide;
    wide.SetFlags(3);
    wide << std::uint64_t{0x100000000ull};
    {
        CBinaryReader in(wide, 3);
        CBinary target;
        // Lengths are narrowed with checked numeric casts, so 2^32 throws positive_overflow.
        EXPECT_THROW(in >> target, boost::numeric::positive_overflow);
    }
    {
        CBinaryReader in(wide, 3);
        EXPECT_THROW(ReadContainerSize(in), boost::numeric::positive_overflow);
    }
    // Text lengths and text-array counts of 2^31 and more.
    CBinary text;
    text << StringTag() << std::uint32_t{0x80000000u};
    CBinaryReader textIn(text);
    // 0x80000000 = 2^31 is one past the largest 32-bit signed value, so the checked cast fails
    // before any character is read.
    EXPECT_THROW(ReadCString(textIn), boost::numeric::positive_overflow);
    CBinary array;
    array << StringArrayTag() << std::uint32_t{0x80000000u};
    CBinaryReader arrayIn(array);
    std::vector<std::string> texts;
    EXPECT_THROW(arrayIn >> texts, boost::numeric::positive_overflow);
    // A length beyond 32 bits cannot be written on a 32-bit stream.
    CBinary narrow;
    // A default CBinary uses 4-byte lengths.
    EXPECT_THROW(WriteContainerSize(narrow, 0x100000000ull), boost::numeric::positive_overflow);
}

TEST(BinaryArchive, DamagedDataFailsCleanly)
{
    // One record of every form; every cut of it must fail with the out-of-bounds error.
    CBinary record;
    record << CMagicNumber("DamageProbe") << CVersionNumber(1, 0) << std::string("abc") << CBinary(std::string("xy"))
           << std::vector<std::string>{"p", "q"} << CDateTimeTZI(CDateTime(2020, 1, 2, 3, 4, 5, 6), 60)
           << CGuid("00112233-4455-6677-8899-aabbccddeeff") << std::uint32_t{42};
    // Everything written above sits in one buffer; readAll must consume it exactly and find 42
    // last.
    const Bytes whole = BytesOf(record);
    const auto readAll = [](IBinaryBase& in) {
        std::string text;
        CBinary binary;
        std::vector<std::string> texts;
        CDateTimeTZI time;
        CGuid guid;
        std::uint32_t last = 0;
        in >> CMagicNumber("DamageProbe") >> CVersionNumber(1, 0) >> text >> binary >> texts >> time >> guid >> last;
        EXPECT_EQ(last, 42u);
    };
    {
        IHeapBinary in(whole);
        readAll(in);
    }
    // Every prefix, from 0 bytes up to one byte short of the whole, must throw code 21 on
    // whichever field is cut.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        IHeapBinary in(prefix);
        const auto e = ztltest::CatchSupp([&] { readAll(in); });
        ASSERT_TRUE(e.has_value()) << "cut at " << cut;
        EXPECT_EQ(e->GetSuppCode(), 21u) << "cut at " << cut;
    }

    // Huge length and count fields fail before anything is sized by them.
    struct Case {
        const char* name;
        Bytes bytes;
        std::string argument;
    };
    // Arguments print the requested count as signed 32-bit, so 0xFFFFFFF0 shows as -16. The text
    // length 0x7FFFFFFF asks for 2147483646 characters, one fewer for the terminator. A text-array
    // count of 0x10000000 is checked at 8 bytes per element: 2^28 × 8 = 2^31, printed as
    // -2147483648. Offsets count the bytes already read: 4 for a bare length, 8 for tag and
    // length.
    const Case cases[] = {
        {"byte buffer", {0xF0, 0xFF, 0xFF, 0xFF, 1, 2}, "Trying to read -16 bytes from buffer of size 6 at offset 4"},
        {"text", {0x1D, 0x27, 0xAB, 0xBF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'},
         "Trying to read 2147483646 bytes from buffer of size 9 at offset 8"},
        {"std text", {0x10, 0x96, 0xA2, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF}, "Trying to read -1 bytes from buffer of size 8 at offset 8"},
        {"text array", {0x03, 0x00, 0xA0, 0xBF, 0x00, 0x00, 0x00, 0x10},
         "Trying to read -2147483648 bytes from buffer of size 8 at offset 8"},
    };
    for (const auto& c : cases) {
        IHeapBinary in(c.bytes);
        ExpectSupp(
            [&] {
                if (std::string(c.name) == "byte buffer") {
                    CBinary target;
                    in >> target;
                } else if (std::string(c.name) == "text array") {
                    std::vector<std::string> target;
                    in >> target;
                } else {
                    std::string target;
                    in >> target;
                }
            },
            21, c.argument);
    }
}

TEST(BinaryArchive, CountsAreCheckedOnEveryStreamKind)
{
    // A list header promising more elements than there are bytes.
    CBinary data;
    WriteArrayHeader(data, 1000);
    data << 1.0;
    {
        CBinaryReader in(data);
        // The header is 8 bytes and 1.0 another 8, so 16 in all, with offset 8 after the header;
        // 1000 elements of 8 bytes would need 8000.
        ExpectSupp([&] { ReadArrayHeader(in, 8); }, 21, "Trying to read 8000 bytes from buffer of size 16 at offset 8");
    }
    {
        CBinaryReader inner(data);
        IHistoryBinary history(inner, true);
        // An IHistoryBinary over a reader checks the count the same way and raises code 21.
        ExpectSupp([&] { ReadArrayHeader(history, 8); }, 21, "");
    }
    {
        ztltest::TempDir dir("ztl-archive");
        const std::string path = ztltest::FileIn(dir, "list.bin");
        {
            OFileBinary out(path, FILE_MODE_OVERWRITE);
            out << CBinary(std::string("ab"));
            // A byte-buffer length of 0xFFFFFFF0 with no bytes after it.
            out << std::uint32_t{0xFFFFFFF0u};
        }
        IFileBinary in(path);
        CBinary first;
        in >> first;
        EXPECT_EQ(first, CBinary(std::string("ab")));
        CBinary second;
        // The file stream reports the overrun as std::ios_base::failure, not as a supp code.
        try {
            in >> second;
            ADD_FAILURE() << "no failure";
        } catch (const std::ios_base::failure& e) {
            EXPECT_EQ(std::string(e.what()).rfind("IFileBinary hit EOF during reading.", 0), 0u);
        }
    }
    // A stream that cannot tell what is left is read step by step and fails at its end.
    {
        Bytes bytes = {0xF0, 0xFF, 0xFF, 0xFF, 'a', 'b'};
        BlindStream in(bytes);
        CBinary target(std::string("kept"));
        // BlindStream cannot report what is left, so the read runs into its end. target stays
        // "kept", which shows the read does not write into the target before it succeeds.
        EXPECT_THROW(in >> target, std::runtime_error);
        EXPECT_EQ(target, CBinary(std::string("kept")));
    }
    {
        CBinary texts;
        texts << std::vector<std::string>{"a", "bc"};
        BlindStream in(BytesOf(texts));
        std::vector<std::string> back;
        in >> back;
        EXPECT_EQ(back, (std::vector<std::string>{"a", "bc"}));
        BlindStream damaged(Bytes{0x03, 0x00, 0xA0, 0xBF, 0xFF, 0xFF, 0xFF, 0x7F});
        // A count of 0x7FFFFFFF with no elements after it: reading goes element by element and
        // fails at the end of the stream, not at a size check.
        EXPECT_THROW(damaged >> back, std::runtime_error);
    }
}

TEST(BinaryArchive, FlagsGuardRestores)
{
    CBinary data;
    data.SetFlags(0x11);
    {
        // The guard saves the flags on construction and restores them when it leaves scope.
        CStreamFlagsGuard guard(data);
        data.SetFlags(data.GetFlags() | kStreamFlag64BitLengths);
        EXPECT_TRUE(data.Uses64BitLengths());
    }
    EXPECT_EQ(data.GetFlags(), 0x11u);
}

// Writing `value` gives exactly `bytes`, and reading `bytes` gives `value` back and consumes all.
template <class T>
void ExpectLayout(const T& value, const Bytes& bytes)
{
    CBinary written;
    written << value;
    EXPECT_EQ(BytesOf(written), bytes);
    const CBinary fixture(bytes);
    CBinaryReader in(fixture);
    // T must be default-constructible and comparable with ==.
    T back;
    in >> back;
    EXPECT_EQ(back, value);
    EXPECT_TRUE(in.IsEof());
}

TEST(BinaryArchive, DateRecordsMatchTheirByteLayout)
{
    // Tag CDateTime and version 1.0, then the milliseconds of the minute as 16 bits (0x1C52 =
    // 7250, that is 7 s 250 ms), minute 45, hour 13, day 29, month 2, and the year as 16 bits
    // (0x07E8 = 2024).
    const Bytes dateBytes = {0x69, 0x45, 0xAE, 0xBF, 0x01, 0x00, 0x00, 0x00,
                             0x52, 0x1C, 0x2D, 0x0D, 0x1D, 0x02, 0xE8, 0x07};
    const CDateTime date(2024, 2, 29, 13, 45, 7, 250);
    ExpectLayout(date, dateBytes);

    // The zoned form places the same date record after its own tag and version, followed by a
    // presence byte and a signed 16-bit minute offset. -90 is 0xFFA6, stored as A6 FF, giving 8 +
    // 16 + 3 = 27 bytes.
    Bytes zonedBytes = {0xDC, 0x1E, 0xA2, 0xBF, 0x01, 0x00, 0x00, 0x00};
    zonedBytes.insert(zonedBytes.end(), dateBytes.begin(), dateBytes.end());
    zonedBytes.insert(zonedBytes.end(), {0x01, 0xA6, 0xFF});  // offset present, -90 minutes
    ASSERT_EQ(zonedBytes.size(), 27u);
    ExpectLayout(CDateTimeTZI::FromFields(date, true, -90), zonedBytes);

    CDateTimeTZI zonedBack;
    // Any non-zero byte marks the offset present; an invalid time without offset survives too.
    Bytes otherFlag = zonedBytes;
    // Byte 24 is the presence flag, right after the 8-byte header and the 16-byte date.
    otherFlag[24] = 0x07;
    const CBinary otherFlagFixture(otherFlag);
    CBinaryReader otherFlagIn(otherFlagFixture);
    otherFlagIn >> zonedBack;
    EXPECT_TRUE(zonedBack.HasOffset());
    CBinary invalid;
    invalid << CDateTimeTZI();
    CBinaryReader invalidIn(invalid);
    invalidIn >> zonedBack;
    EXPECT_FALSE(zonedBack.IsValid());
    EXPECT_FALSE(zonedBack.HasOffset());
}

TEST(BinaryArchive, DateRecordsAreReadAsStored)
{
    const auto readDate = [](Bytes bytes) {
        const CBinary fixture(bytes);
        CBinaryReader in(fixture);
        CDateTime date(2000, 1, 1, 0, 0, 0, 0);
        in >> date;
        return date;
    };
    // Fields out of range are not checked while reading.
    const CDateTime odd = readDate({0x69, 0x45, 0xAE, 0xBF, 1, 0, 0, 0, 0x60, 0xEA, 61, 25, 0, 13, 0x01, 0x00});
    EXPECT_EQ(odd.GetMillisecondsOfMinute(), 60000);
    EXPECT_EQ(odd.GetMinute(), 61);
    EXPECT_EQ(odd.GetHour(), 25);
    EXPECT_EQ(odd.GetDay(), 0);
    EXPECT_EQ(odd.GetMonth(), 13);
    EXPECT_EQ(odd.GetYear(), 1);

    // Version bytes for 1.1 in place of 1.0 are rejected with code 32.
    ExpectSupp([&] { readDate({0x69, 0x45, 0xAE, 0xBF, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0}); }, 32,
               "Found V1.1 but expecting V1.0");
    // Start-up registration names both date records in a mismatch.
    ExpectSupp([&] { readDate({0xDC, 0x1E, 0xA2, 0xBF, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0}); }, 25,
               "Found 0xbfa21edc (CDateTimeTZI) but expected 0xbfae4569 (CDateTime)");
}

TEST(BinaryArchive, GuidIsItsSixteenStoredBytes)
{
    const CGuid guid("00112233-4455-6677-8899-aabbccddeeff");
    CBinary data;
    data << guid << CGuid();
    // The first three groups are stored with the lowest byte first (00112233 as 33 22 11 00, then
    // 4455 and 6677), and the last eight bytes in text order. CGuid() writes sixteen zero bytes.
    Bytes expected = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                      0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    expected.resize(32, 0);
    EXPECT_EQ(BytesOf(data), expected);
    CBinaryReader in(data);
    CGuid back;
    CGuid nil("ffffffff-ffff-ffff-ffff-ffffffffffff");
    in >> back >> nil;
    EXPECT_EQ(back, guid);
    EXPECT_TRUE(nil.IsNil());
}

}  // namespace binary_archive_test
