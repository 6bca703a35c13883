#pragma once
// Readers of converted documents for the end-to-end tests: the m/z and intensity arrays of every spectrum of an
// mzXML, mzData or mzML file, and the check that an mzXML file's index and checksum hold.

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "XmlWriterTestSupport.h"
#include "marovex/ConversionDriver.h"
#include "testsupport/TempDir.h"
#include "ztl/LittleEndian.h"
#include "ztl/ZlibBuffer.h"

namespace KVRA::MRV::TEST {

struct Points {
    std::vector<double> masses, intensities;
};

inline std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Every text between `open` and the next `close`.
inline std::vector<std::string> AllBetween(const std::string& text, const std::string& open, const std::string& close)
{
    std::vector<std::string> found;
    for (std::size_t at = 0;;) {
        std::string part = Between(text, open, close, at);
        if (at == std::string::npos) {
            return found;
        }
        found.push_back(std::move(part));
    }
}

inline std::vector<double> InflateLittleEndianFloats(const std::string& base64)
{
    std::string bytes;
    CryptoPP::StringSource source(base64, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
    std::vector<std::uint8_t> raw;
    EXPECT_TRUE(ZTL::GENERIC::ZlibUncompress(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), raw));
    std::vector<double> values;
    for (std::size_t at = 0; at + 4 <= raw.size(); at += 4) {
        values.push_back(ZTL::GENERIC::DecodeLittleEndian<float>(raw.data() + at));
    }
    return values;
}

/// The packed bytes of one mzML array text (Base64 of a zlib stream); empty when the text is not one.
inline std::vector<std::uint8_t> InflateArrayText(const std::string& base64)
{
    std::string bytes;
    CryptoPP::StringSource source(base64, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
    std::vector<std::uint8_t> raw;
    if (!ZTL::GENERIC::ZlibUncompress(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), raw)) {
        raw.clear();
    }
    return raw;
}

/// An mzML text whose arrays are given by what they hold, not by how they were compressed: the text of every
/// "binary" element becomes the Base64 of its inflated bytes, and the "encodedLength" before it the length of that
/// text. Documents that hold the same arrays give the same text whichever deflate encoder wrote them.
inline std::string MzMLWithInflatedArrays(const std::string& text)
{
    const std::string lengthKey = "<binaryDataArray encodedLength=\"";
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t element = text.find(lengthKey, at);
        const std::size_t lengthStart = element == std::string::npos ? element : element + lengthKey.size();
        const std::size_t lengthEnd = element == std::string::npos ? element : text.find('"', lengthStart);
        const std::size_t binary = lengthEnd == std::string::npos ? lengthEnd : text.find("<binary>", lengthEnd);
        const std::size_t valueStart = binary == std::string::npos ? binary : binary + 8;
        const std::size_t valueEnd = binary == std::string::npos ? binary : text.find("</binary>", valueStart);
        if (valueEnd == std::string::npos) {
            out.append(text, at, std::string::npos);
            return out;
        }
        const std::vector<std::uint8_t> raw = InflateArrayText(text.substr(valueStart, valueEnd - valueStart));
        std::string packed;
        CryptoPP::StringSource source(raw.data(), raw.size(), true,
                                      new CryptoPP::Base64Encoder(new CryptoPP::StringSink(packed), false));
        out.append(text, at, lengthStart - at);
        out += std::to_string(packed.size());
        out.append(text, lengthEnd, valueStart - lengthEnd);
        out += packed;
        at = valueEnd;
    }
}

/// The (m/z, intensity) pairs of every <peaks> element (32-bit precision).
inline std::vector<Points> MzXmlPoints(const std::string& text)
{
    std::vector<Points> spectra;
    for (const std::string& peaks : AllBetween(text, "<peaks ", "</peaks>")) {
        const std::vector<double> pairs = DecodeBigEndianValues(peaks.substr(peaks.find('>') + 1), false);
        Points points;
        for (std::size_t k = 0; k + 1 < pairs.size(); k += 2) {
            points.masses.push_back(pairs[k]);
            points.intensities.push_back(pairs[k + 1]);
        }
        spectra.push_back(points);
    }
    return spectra;
}

/// The m/z and intensity arrays of every spectrum (32-bit precision).
inline std::vector<Points> MzDataPoints(const std::string& text)
{
    const std::vector<std::string> masses = AllBetween(text, "<mzArrayBinary>", "</mzArrayBinary>");
    const std::vector<std::string> intensities = AllBetween(text, "<intenArrayBinary>", "</intenArrayBinary>");
    std::vector<Points> spectra;
    for (std::size_t i = 0; i < masses.size() && i < intensities.size(); ++i) {
        const auto data = [](const std::string& block) {
            std::size_t at = 0;
            const std::string inner = Between(block, "<data ", "</data>", at);
            return DecodeBigEndianValues(inner.substr(inner.find('>') + 1), false);
        };
        spectra.push_back({data(masses[i]), data(intensities[i])});
    }
    return spectra;
}

/// The two compressed arrays of every spectrum of the spectrum list (32-bit precision).
inline std::vector<Points> MzMLPoints(const std::string& text)
{
    std::size_t at = 0;
    const std::string list = Between(text, "<spectrumList", "</spectrumList>", at);
    std::vector<Points> spectra;
    for (const std::string& spectrum : AllBetween(list, "<spectrum ", "</spectrum>")) {
        const std::vector<std::string> arrays = AllBetween(spectrum, "<binary>", "</binary>");
        EXPECT_EQ(arrays.size(), 2u);
        if (arrays.size() == 2) {
            spectra.push_back({InflateLittleEndianFloats(arrays[0]), InflateLittleEndianFloats(arrays[1])});
        }
    }
    return spectra;
}

/// The mzXML document `text` holds together: its index has `scans` offsets and each points at the scan it names,
/// the index offset at the index, and the checksum is that of the bytes before its tag (`dir` keeps a scratch file).
inline void ExpectMzXmlIndexHolds(const std::string& text, std::size_t scans, const testsupport::TempDir& dir)
{
    std::size_t offsets = 0;
    const std::string offsetTag = "<offset id=\"";
    for (std::size_t at = text.find(offsetTag); at != std::string::npos; at = text.find(offsetTag, at + 1)) {
        const std::size_t id = at + 12;
        const std::string number = text.substr(id, text.find('"', id) - id);
        const std::size_t valueStart = text.find('>', at) + 1;
        const std::uint64_t offset = std::stoull(text.substr(valueStart, text.find('<', valueStart) - valueStart));
        EXPECT_EQ(text.compare(offset, 12 + number.size(), "<scan num=\"" + number + "\""), 0) << number;
        ++offsets;
    }
    EXPECT_EQ(offsets, scans);
    const std::size_t indexOffsetStart = text.find("<indexOffset>") + 13;
    const std::uint64_t indexOffset = std::stoull(text.substr(indexOffsetStart));
    EXPECT_EQ(text.compare(indexOffset, 6, "<index"), 0);
    const std::size_t sha1 = text.find("<sha1>") + 6;
    const std::string prefix = dir.Write("prefix", text.substr(0, sha1));
    EXPECT_EQ(text.substr(sha1, 40), ComputeFileSha1(prefix));
}

}  // namespace KVRA::MRV::TEST
