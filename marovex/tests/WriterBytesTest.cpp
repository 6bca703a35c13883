// The bytes of every export, pinned: buffered writes, the Base64 encoder and the parallel compression of
// the mzML arrays must give the documents exactly as the plain one-write-per-value writers gave them. mzML
// documents are pinned by their text and what their arrays hold: the compressed bytes are the deflate encoder's
// (zlib's streams before, libdeflate's for longer arrays now), the arrays they inflate to stay the same.

#include "ConvertedDocuments.h"
#include "XmlWriterTestSupport.h"

#include "marovex/MzMLWriter.h"
#include "marovex/WriterCommon.h"
#include "marovex/Writers.h"
#include "qadotesting/TestAnalysis.h"

#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace writer_bytes_test {

using namespace KVRA::MRV;
namespace fs = std::filesystem;
namespace T = KVRA::QADO::TESTING;

namespace {

std::string Sha1Hex(const std::string& bytes)
{
    CryptoPP::SHA1 hash;
    hash.Update(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
    std::vector<std::uint8_t> digest(CryptoPP::SHA1::DIGESTSIZE);
    hash.Final(digest.data());
    return DigestToHex(digest);
}

// The text from the first `marker` on (the part after the header lines that carry the time of writing).
std::string From(const std::string& text, const std::string& marker)
{
    const std::size_t at = text.find(marker);
    return at == std::string::npos ? std::string() : text.substr(at);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

struct Shape {
    const char* name;
    bool profile;
    bool precision64;
};

const Shape kShapes[] = {
    {"line 32", false, false},
    {"line 64", false, true},
    {"profile 32", true, false},
    {"profile 64", true, true},
};

// Mixed MS levels, zero intensities, times that every format writes alike.
T::TestAnalysisConfig BytesConfig()
{
    T::TestAnalysisConfig config = T::MakeTestConfig(16);
    config.spectrumCount = 24;
    config.msLevels = {1, 2, 2, 3};
    config.pointsPerSpectrum = 300;
    config.firstRetentionTime = 6.0;
    config.retentionTimeStep = 3.0;
    return config;
}

std::vector<T::TestSpectrum> BytesSpectra(const T::TestAnalysisConfig& config)
{
    std::vector<T::TestSpectrum> spectra = T::BuildTestSpectra(config);
    for (std::size_t s = 0; s < spectra.size(); ++s) {
        for (std::size_t k = 0; k < spectra[s].lineIntensities.size(); k += 7) {
            spectra[s].lineIntensities[k] = 0.0;
        }
        for (std::size_t k = 0; k < spectra[s].profileIntensities.size(); k += 5) {
            spectra[s].profileIntensities[k] = 0.0;
        }
        for (std::size_t k = 0; k < spectra[s].profileIntensities.size(); ++k) {
            spectra[s].profileIntensities[k] *= 1.0 + 1.0 / (3.0 + static_cast<double>(k + s));
        }
    }
    return spectra;
}

class WriterBytesTest : public TEST::XmlWriterTest {
protected:
    WriterBytesTest() : XmlWriterTest("out.xml") {}

    ConversionData Conversion(bool profile)
    {
        const T::TestAnalysisConfig config = BytesConfig();
        ConversionData data = TEST::MakeConversionData(config, BytesSpectra(config), profile);
        data.analysisKind = 16;
        data.acquisitionDateTime = config.acquisitionDateTime;
        return data;
    }

    std::string Write(const Shape& shape, const std::function<void(ConversionData&)>& writer)
    {
        SetPrecision64(shape.precision64);
        ConversionData data = Conversion(shape.profile);
        return TEST::WriteDocument(file, data, writer);
    }

    // Runs the check for each shape and compares the digests with the pinned ones.
    void ExpectDigests(const std::function<std::string(const Shape&)>& digestOf, const std::vector<std::string>& pinned)
    {
        for (std::size_t i = 0; i < std::size(kShapes); ++i) {
            SCOPED_TRACE(kShapes[i].name);
            const std::string digest = digestOf(kShapes[i]);
            EXPECT_EQ(digest, pinned[i]);
        }
    }
};

}  // namespace

TEST_F(WriterBytesTest, MzXMLDocumentsKeepTheirBytes)
{
    ExpectDigests(
        [&](const Shape& shape) {
            return Sha1Hex(Write(shape, [](ConversionData& d) { WriteMzXMLFile(d, false); }));
        },
        {
         "b6d46b25a829b745db9b76c2e79a710560dfa5ce",
         "5d1cf1079d3a584421bc18e2d928ca8fd77e03f1",
         "e177d52f083657450d6d3f5768d3f9a868edc328",
         "39eecd9b5f16a3b96b2d685e67869b1899310a7e"});
}

TEST_F(WriterBytesTest, MzDataSpectraKeepTheirBytes)
{
    ExpectDigests(
        [&](const Shape& shape) {
            std::string spectra = From(Write(shape, [](ConversionData& d) { WriteMzDataFile(d, false); }),
                                       "<spectrumList");
            // The precursor term's name is the vocabulary's; everything else of the spectra is as before.
            ReplaceAll(spectra, "name=\"MassToChargeRatio\"", "name=\"m/z\"");
            return Sha1Hex(spectra);
        },
        {
         "7b79df1fb7c88aba57da434202f23e3f1e9cc970",
         "f71efdb4b82f6250ca75ef692a06c94b5b6b90c0",
         "95d51a85169218f040d806c6cbdb3433a54177bc",
         "f5775831e899a6d2cce1c328e21530d699d12202"});
}

TEST_F(WriterBytesTest, JcampDocumentsKeepTheirBytes)
{
    ExpectDigests([&](const Shape& shape) { return Sha1Hex(Write(shape, WriteJcampFile)); }, {
         "56dc8b4ae87232318e001194f0a7a16df4514f6d",
         "56dc8b4ae87232318e001194f0a7a16df4514f6d",
         "0f305d6677c9b794fe3cbe8736b29ab65dde4ab0",
         "0f305d6677c9b794fe3cbe8736b29ab65dde4ab0"});
}

TEST_F(WriterBytesTest, CsvFilesKeepTheirBytes)
{
    ExpectDigests(
        [&](const Shape& shape) {
            SetPrecision64(shape.precision64);
            ConversionData data = Conversion(shape.profile);
            data.outputPath = (dir.Path() / (shape.profile ? "p" : "l")).string();
            WriteCsvFiles(data);
            std::string all;
            for (std::size_t i = 0; i < data.spectra.size(); ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "_%05zu_%.2f.csv", i, 6.0 + 3.0 * static_cast<double>(i));
                std::ifstream in(data.outputPath + name, std::ios::binary);
                EXPECT_TRUE(in.good()) << name;
                all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            return Sha1Hex(all);
        },
        {
         "e3a7abe7df125a1778149b5261d70f882173a364",
         "e3a7abe7df125a1778149b5261d70f882173a364",
         "8aaf36e0c85e4832ba590867b647907b020d6bff",
         "8aaf36e0c85e4832ba590867b647907b020d6bff"});
}

TEST_F(WriterBytesTest, MzMLSpectraKeepTheirTextAndArrays)
{
    const TEST::InstalledVocabularies vocabularies(dir.Path());
    if (!vocabularies.Available()) {
        GTEST_SKIP() << "no installed vocabularies";
    }
    // The arrays of upcoming spectra are compressed on worker threads: any number of them gives these documents.
    for (const unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        SetEncodeThreads(threads);
        ExpectDigests(
            [&](const Shape& shape) {
                return Sha1Hex(TEST::MzMLWithInflatedArrays(From(Write(shape, WriteMzMLFile), "<run ")));
            },
            {"32371e1385224ad630abed0151924d74e0cb3535",
             "b735a5f60de7ed0c25dad2fbe875e9304b50542b",
             "323ee707b8f65f90bceee959d8f7b56152f3f8f3",
             "3aa21163029bac10d94d9d4b2db6d9d14690ad4b"});
    }
    SetEncodeThreads(0);
}

TEST_F(WriterBytesTest, MzMLLongSpectraCompressedOnWorkersKeepTheirBytes)
{
    // Long spectra go to the worker threads (short ones above are encoded on the conversion's thread): the
    // document is the one a single thread writes.
    const TEST::InstalledVocabularies vocabularies(dir.Path());
    if (!vocabularies.Available()) {
        GTEST_SKIP() << "no installed vocabularies";
    }
    T::TestAnalysisConfig config = BytesConfig();
    config.spectrumCount = 12;
    config.pointsPerSpectrum = 6000;
    std::string single;
    for (const unsigned threads : {1U, 3U, 8U}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        SetEncodeThreads(threads);
        ConversionData data = TEST::MakeConversionData(config, BytesSpectra(config), true);
        data.analysisKind = 16;
        const std::string text = From(TEST::WriteDocument(file, data, WriteMzMLFile), "<run ");
        EXPECT_GT(text.size(), 12u * 6000u);
        if (threads == 1) {
            single = text;
        } else {
            EXPECT_TRUE(text == single);
        }
    }
    SetEncodeThreads(0);
}

}  // namespace writer_bytes_test
