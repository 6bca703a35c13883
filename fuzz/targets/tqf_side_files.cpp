// Side files of a TQF analysis ("analysis.tqf_idx", "analysis.tqf_xtr", "extension.tqf"): opening with the
// checks of the two leading records, the repair of a file without its end, and the walk over the framed records
// behind them. Byte 0 chooses the kind of side file; the rest is the file. Waits of the library return at once.

#include "fuzz/FuzzTarget.h"
#include "fuzz/TqfWaits.h"
#include "qadodef/QADOException.h"
#include "tqflib/AcquisitionReadableFile.h"
#include "tqflib/AcquisitionWritableFile.h"
#include "tqflib/TqfFileHelper.h"
#include "tqflib/TqfRecord.h"
#include "testsupport/TempDir.h"

#include <filesystem>

namespace {

namespace TQF = KVRA::QADO::TQF;

constexpr int kMostRecordsWalked = 4096;

struct Kind {
    TQF::SideFileKind kind;
    const char* fileName;
};
constexpr Kind kKinds[] = {{TQF::SideFileKind::Index, "analysis.tqf_idx"},
                           {TQF::SideFileKind::QuickInfo, "analysis.tqf_xtr"},
                           {TQF::SideFileKind::Extension, "extension.tqf"}};

std::filesystem::path InputDirectory()
{
    const auto directory = marovex::fuzz::ScratchDirectory() / "tqf";
    std::filesystem::create_directories(directory);
    return directory;
}

}  // namespace

MAROVEX_FUZZ_TARGET(tqf_side_files)(const std::uint8_t* data, std::size_t size)
{
    const marovex::fuzz::NoTqfWaits noWaits;
    if (size == 0) {
        return 0;
    }
    const Kind& kind = kKinds[data[0] % std::size(kKinds)];
    const auto directory = InputDirectory();
    std::filesystem::remove_all(directory);  // what a repair of the previous input left behind
    std::filesystem::create_directories(directory);
    marovex::fuzz::WriteScratchFile("tqf/" + std::string(kind.fileName),
                                    std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

    TQF::CAcquisitionReadableFile file(kind.kind);
    try {
        if (file.Open(directory.string(), kind.fileName) != 0) {
            return 0;
        }
        TQF::CFramedRecordReader records;
        for (int i = 0; i < kMostRecordsWalked && !file.IsAtFileEnd(); ++i) {
            if (records.ReadTolerant(file.GetFile(), TQF::AnyPayloadParser()) != TQF::kRecordRead) {
                break;
            }
        }
        file.SeekToFirstRecord();
    } catch (const KVRA::QADO::CQADOBaseException&) {
        // a side file still incomplete, of another format version, or cut inside a frame
    }
    return 0;
}

MAROVEX_FUZZ_SEEDS(tqf_side_files)()
{
    const KVRA::ZTL::GENERIC::CGuid guid(std::string("00112233-4455-6677-8899-aabbccddeeff"));
    std::vector<marovex::fuzz::Seed> seeds;
    for (std::size_t k = 0; k < 2; ++k) {
        const auto directory = InputDirectory() / ("seed-" + std::to_string(k));
        std::filesystem::remove_all(directory);
        {
            TQF::CAcquisitionWritableFile writer(kKinds[k].kind);
            writer.Create(directory.string(), kKinds[k].fileName, guid);
            TQF::CrcBufferAccess scratch;
            for (const std::string& payload : {std::string("head record 18 b"), std::string(24, 'a'), std::string(24, 'b')}) {
                TQF::WriteFramedRecord(writer.GetFile(), scratch, payload.data(), payload.size());
            }
        }
        const std::string bytes = testsupport::TempDir::Read((directory / kKinds[k].fileName).string());
        marovex::fuzz::Bytes seed(1 + bytes.size(), static_cast<std::uint8_t>(k));
        std::copy(bytes.begin(), bytes.end(), seed.begin() + 1);
        seeds.push_back({std::string(kKinds[k].fileName) + "-complete", seed});
        seed.resize(seed.size() - 12 - 5);  // without its file end and cut inside the last record
        seeds.push_back({std::string(kKinds[k].fileName) + "-cut", seed});
    }
    return seeds;
}
