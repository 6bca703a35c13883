// KORIN spectrum directories: one input is split into the files of a spectrum directory ("mpars", "mvtag", "trn",
// "wdat/1/zpars", "wdat/1/k1"; each a u32 length and its bytes, cut short at the end of the input). The directory
// is opened by the KORIN module and read through the data-access interfaces as a conversion reads it: meta
// information, raw and processed data in every form, masses through the program's own factory.

#include <filesystem>

#include "fuzz/FuzzTarget.h"
#include "fuzz/ReadEverything.h"
#include "qadokorin/KorinReadAnalysis.h"

#if defined(MAROVEX_FUZZ_REPLAY)
#include <cstdint>
#include <vector>

#include "korinio/TarvelIoTOF.h"
#include "qadokorin/KorinUtil.h"
#include "testsupport/KorinFileSet.h"
#include "testsupport/TempDir.h"
#endif

namespace {

constexpr const char* kPieces[] = {"mpars", "mvtag", "trn", "wdat/1/zpars", "wdat/1/k1"};

}  // namespace

MAROVEX_FUZZ_TARGET(korin_spectrum)(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path directory = marovex::fuzz::ScratchDirectory() / "korin" / "run" / "1";
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    marovex::fuzz::InputReader input(data, size);
    for (const char* piece : kPieces) {
        const std::uint32_t length = input.U32();
        marovex::fuzz::WriteScratchFile(std::string("korin/run/1/") + piece, input.Take(length));
    }
    marovex::fuzz::ScopedCompatibilityFactory factory;
    marovex::fuzz::Answer([&] {
        const auto analysis = KVRA::QADO::KORIN::CKorinReadAcquisitionData::Create(directory.string());
        if (analysis) {
            marovex::fuzz::ReadAcquiredData(*analysis);
        }
    });
    return 0;
}

#if defined(MAROVEX_FUZZ_REPLAY)
namespace {

void Append(marovex::fuzz::Bytes& input, const std::string& piece)
{
    const auto length = static_cast<std::uint32_t>(piece.size());
    for (int i = 0; i < 4; ++i) {
        input.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    }
    input.insert(input.end(), piece.begin(), piece.end());
}

/// The pieces of a spectrum directory, in the target's order.
marovex::fuzz::Bytes PiecesOf(const std::filesystem::path& directory)
{
    marovex::fuzz::Bytes input;
    for (const char* piece : kPieces) {
        Append(input, testsupport::TempDir::Read(directory / piece));
    }
    return input;
}

}  // namespace

MAROVEX_FUZZ_SEEDS(korin_spectrum)()
{
    const testsupport::TempDir dir;
    // A TOF spectrum written by the output layer, with its calibration constants.
    KVRA::KORINIO::CTarvelIoTOF writer(0);
    writer.storeParD(1, 0, "SPType", 0);
    const double constants[5] = {10000.0, 1.0, 0.0, 1.25e6, 0.0};
    KVRA::QADO::KORIN::CKOrinUtil::StoreTOFCalib(writer, constants, false);
    writer.setLocation(dir.Path().string().c_str(), "run", "1", "1", true, true);
    const std::vector<std::int32_t> points{5, 10, 400, 20, 7, 3};
    writer.writeDataVec(points.data(), static_cast<int>(points.size()), 3, 400);
    writer.close(true);
    marovex::fuzz::Bytes written = PiecesOf(dir.Path() / "run" / "1");

    // Big-endian data with LF-only parameter files, as other acquisitions store them.
    marovex::fuzz::Bytes bigEndian;
    Append(bigEndian, testsupport::KorinParameterText({{"SPType", "0"},
                                                       {"TD", "4"},
                                                       {"BYTORDA", "1"},
                                                       {"NC", "-1"},
                                                       {"DELAY", "100"},
                                                       {"DW", "0.5"},
                                                       {"ML1", "150"},
                                                       {"ML2", "200"},
                                                       {"ML3", "0.01"}}));
    Append(bigEndian, "TOF\n");
    const std::string data("\x00\x00\x00\x02\xFF\xFF\xFF\xFE\x00\x00\x00\x00\x7F\xFF\xFF\xFF", 16);
    Append(bigEndian, data);
    Append(bigEndian, testsupport::KorinParameterText({{"SI", "4"}}));
    Append(bigEndian, data);
    return {{"written-tof", written}, {"big-endian-lf", bigEndian}};
}
#endif
