// Opening KORIN trees, the spectrum lists and GUID maps, the spectrum proxies and objects, and the calibration
// each spectrum builds through the installed transformator factory.

#include "KorinTestSupport.h"

#include "calibration/TransformatorFactories.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadogeneric/Registry.h"
#include "qadohelper/FormatDetection.h"
#include "qadokorin/KorinCompatibility.h"
#include "qadokorin/KorinReadAnalysis.h"
#include "qadotesting/LeftOutSpectraFollower.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotesting/RecordingTransformatorFactory.h"
#include "qadotesting/TestSerializationFactory.h"
#include "testsupport/KorinFileSet.h"
#include "testsupport/TempDir.h"
#include "testsupport/Unprivileged.h"
#include "ztl/Guid.h"

#include "platform/InputFolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace KVRA::QADO::KORIN {
namespace korin_reader_test {

using testsupport::KorinSpectrumDirectory;
using Records = std::vector<std::pair<std::string, std::string>>;

/// A complete TOF spectrum directory with four points.
KorinSpectrumDirectory& WriteTofSpectrum(KorinSpectrumDirectory& dir, Records extraMpars = {}, Records zpars = {})
{
    // The default acquisition parameters of a four-point TOF spectrum. DELAY and DW are the
    // calibration constants that CalibrationsByFamily finds first in the factory's numbers, and
    // ML1 to ML3 follow them for the processed side.
    Records mpars = {{"SPType", "0"}, {"TD", "4"}, {"BYTORDA", "0"}, {"NC", "0"},  {"DELAY", "10"},
                     {"DW", "2"},     {"ML1", "5"}, {"ML2", "6"},     {"ML3", "7"}};
    // Extra records go after the defaults, so a caller's record with a name already present, such
    // as BYTORDA, NC or TD, follows the default of that name. The byte-order, scale and
    // point-count tests depend on that later record taking effect.
    mpars.insert(mpars.end(), extraMpars.begin(), extraMpars.end());
    // An empty zpars list gets the three defaults. A caller that passes its own list replaces them
    // all, which is why SpectrumValues repeats SI, BYTORDP and NC_proc.
    if (zpars.empty()) {
        zpars = {{"SI", "4"}, {"BYTORDP", "0"}, {"NC_proc", "0"}};
    }
    // The raw "trn" file and the processed "k1" file get the same sixteen bytes. Tests that need
    // two spectra with different trn digests overwrite Trn afterwards.
    return dir.Marker("TOF").Mpars(mpars).Zpars(zpars).Trn({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}).K1(
        {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});
}

// The fixture gives each test an empty temporary root and a recording transformator factory. With
// it, a test can see which calibration each spectrum asked for and with which numbers.
class KorinReaderTest : public ::testing::Test {
protected:
    // SetUp runs before each test. It installs the recording factory, which is read back through
    // m_factory, and the test serialization factory for stored calibration texts. It also empties
    // the QPX decorator slot.
    void SetUp() override
    {
        m_factory = TESTING::InstallRecordingTransformatorFactory();
        TESTING::InstallTestSerializationFactory();
        // With no decorator installed, a spectrum whose QPX set is switched on throws
        // std::runtime_error, as QPXDecorationIsAppliedOnlyWhenTheSetIsSwitchedOn expects.
        SetQPXDecorator({});
    }

    // Builds an acquired spectrum with no name index. Constructing it already asks the factory for
    // its calibration: CalibrationsByFamily sees one call after this alone.
    std::shared_ptr<CKorinReadAcquSpectrum> Acquired(const std::string& directory, int type = kAnalysisTypeMS)
    {
        return std::make_shared<CKorinReadAcquSpectrum>(directory, type, nullptr);
    }
    // Builds the processed counterpart from the same directory, also without a name index.
    std::shared_ptr<CKorinReadProcSpectrum> Processed(const std::string& directory, int type = kAnalysisTypeMS)
    {
        return std::make_shared<CKorinReadProcSpectrum>(directory, type, nullptr);
    }

    // Each fixture instance gets its own root, so spectrum folders named "1", "2" and so on never
    // collide across tests.
    testsupport::TempDir m_root;
    // Shared with the installed factory. Tests call ClearCalls before the step whose calls they
    // count.
    std::shared_ptr<TESTING::RecordingTransformatorFactory> m_factory;
};

// Any path inside a spectrum folder, whether the folder, its trn, its k1, its mpars or the folder
// with a trailing slash, resolves to the same spectrum folder.
TEST_F(KorinReaderTest, ASpectrumDirectoryItsTrnAndItsK1OpenTheSameTree)
{
    KorinSpectrumDirectory dir(m_root.Path() / "1");
    WriteTofSpectrum(dir);
    const std::string expected = dir.PathText();
    for (const std::string& path : {dir.PathText(), dir.PathText() + "/trn", dir.PathText() + "/wdat/1/k1",
                                    dir.PathText() + "/mpars", dir.PathText() + "/"}) {
        EXPECT_EQ(KorinAnalysis(path).GetPath(), expected) << path;
    }
    // Through the folder held for the readers (by its own name): the spectrum folder, three levels above "k1"; never a
    // folder above the one held, where that lies less than three levels above it.
    for (const std::string& held : {dir.PathText(), dir.PathText() + "/wdat"}) {
        // An O_PATH descriptor is enough to anchor an InputFolder. It is closed at the end of the
        // loop, after the folder object's scope has ended.
        const int descriptor = ::open(held.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        {
            // The folder is held under its own name, so the readers see paths under
            // folder.Prefix() rather than under the real directory.
            const platform::InputFolder folder(descriptor, platform::FolderLinks::Follow,
                                               std::filesystem::path(held).filename().string(), held);
            // Held at the spectrum folder, k1 lies three levels down at wdat/1/k1. Held at wdat,
            // k1 is only two levels down, so the spectrum folder would lie above the held one, and
            // the reader must not climb there.
            const std::string k1 = folder.Prefix() + (held == expected ? "/wdat/1/k1" : "/1/k1");
            if (held == expected) {
                // The spectrum folder is the held folder itself, so the result is reported as the
                // prefix.
                EXPECT_EQ(KorinAnalysis(k1).GetPath(), folder.Prefix());
            } else {
                // Opening from k1 must fail here, because reaching the set would mean leaving the
                // held folder. The error names the prefix, not a real path.
                try {
                    KorinAnalysis analysis(k1);
                    ADD_FAILURE() << "a set in " << held;
                } catch (const CQADOFileException& e) {
                    EXPECT_EQ(e.GetMessage(), "found no trn files");
                    EXPECT_EQ(e.GetFileName(), folder.Prefix());
                }
            }
        }
        ::close(descriptor);
    }
}

// Five spectrum folders whose names mix digits and letters are created under one root.
TEST_F(KorinReaderTest, DirectoriesAreOrderedByTheirLeadingNumberThenByText)
{
    for (const char* name : {"10", "9", "1a", "b", "a"}) {
        KorinSpectrumDirectory dir(m_root.Path() / name);
        WriteTofSpectrum(dir);
    }
    const KorinAnalysis analysis(m_root.Path().string());
    std::vector<std::string> names;
    for (const std::string& directory : analysis.GetSpectrumDirectories()) {
        names.push_back(std::filesystem::path(directory).filename().string());
    }
    // Names without a leading number ("a", "b") come first in text order. Numbered names follow by
    // value: "1a" counts as 1, then 9, then 10. Text order alone would put "10" before "9".
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "1a", "9", "10"}));
}

// Opening fails with its own error in each case: the path does not exist, the root holds no trn at
// all, the first spectrum is a DRIM segment, or a trn file cannot be read.
TEST_F(KorinReaderTest, OpeningFailures)
{
    korintest::ExpectError<CQADOFileException>([&] { KorinAnalysis(m_root.File("missing")); }, 120,
                                               "opening Korin data error");
    korintest::ExpectError<CQADOFileException>([&] { KorinAnalysis(m_root.Path().string()); }, 120,
                                               "found no trn files");
    KorinSpectrumDirectory drim(m_root.Path() / "1");
    // The mpars of the first and only spectrum are replaced by a short list with SPType 3. This
    // makes it a DRIM segment, which refuses the whole set.
    WriteTofSpectrum(drim, {}, {}).Mpars({{"SPType", "3"}, {"TD", "4"}});
    korintest::ExpectError<CQADOInputFileException>(
        [&] { KorinAnalysis{m_root.Path().string()}; }, 258,
        drim.PathText() +
            " holds a DRIM segment spectrum, the first of its file set: file sets of DRIM segments are not read");
    // Root reads files whatever their permissions, so the unreadable-file case only runs for other
    // accounts.
    if (::geteuid() != 0) {
        const std::string locked = m_root.Write("locked/trn", "x");
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        korintest::ExpectError<CQADOFileException>([&] { KorinAnalysis{locked}; }, 128, "opening Korin data error");
    }
}

// Three spectrum folders are written. The second later loses its zpars, and the test checks how
// the lists, the warning and the GUID map handle that gap.
TEST_F(KorinReaderTest, AnIncompleteDirectoryKeepsItsPlaceInTheListsAndIsLeftOutNamingTheFileItLacks)
{
    korintest::ScopedLogRecorder log;
    KorinSpectrumDirectory first(m_root.Path() / "1");
    KorinSpectrumDirectory second(m_root.Path() / "2");
    KorinSpectrumDirectory third(m_root.Path() / "3");
    // The first spectrum carries its GUID in ID_raw. The other two have no usable ID_raw and fall
    // back to their trn digest.
    WriteTofSpectrum(first, {{"ID_raw", "{11111111-2222-3333-4444-555555555555}"}});
    WriteTofSpectrum(second);
    // The third gets trn bytes of its own. Without them its digest would equal the second's, since
    // both come from the same default bytes.
    WriteTofSpectrum(third, {{"ID_raw", "0"}}).Trn({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    std::filesystem::remove(second.ProcessedDirectory() / "zpars");

    // The spectra after it keep their numbers; the list names the one left out, with the file it lacks.
    const auto reader = CKorinReadAcquisitionData::Create(m_root.Path().string());
    READ::SpectrumList spectra;
    // Building the spectrum list still succeeds, and the second spectrum keeps position 1 with
    // neither parameters nor raw data.
    EXPECT_EQ(reader->GetSpectra(spectra), Available::Yes);
    ASSERT_EQ(spectra.size(), 3u);
    EXPECT_NE(spectra[0]->GetSpectrumRawData(), nullptr);
    EXPECT_EQ(spectra[1]->GetSpectrumParameter(), nullptr);
    EXPECT_EQ(spectra[1]->GetSpectrumRawData(), nullptr);
    EXPECT_NE(spectra[2]->GetSpectrumRawData(), nullptr);
    std::vector<std::uint32_t> leftOut;
    EXPECT_EQ(reader->GetLeftOutSpectra(leftOut), Available::Yes);
    EXPECT_EQ(leftOut, std::vector<std::uint32_t>{1});
    std::vector<READ::LeftOutSpectra> reasons;
    // The reason list stays unavailable for this spectrum because the warning below already names
    // it and the missing file.
    EXPECT_EQ(reader->GetLeftOutSpectraByReason(reasons), Available::No);  // named already
    ASSERT_FALSE(log.Lines().empty());
    // The warning gives the folder and, in parentheses, the file relative to it that is absent.
    const std::string expected = "Could not load spectrum : " + second.PathText() + " (no wdat/1/zpars)";
    EXPECT_EQ(log.Lines().back().second, kQADOLogWarning);
    EXPECT_TRUE(log.Lines().back().first.ends_with(expected)) << log.Lines().back().first;

    const auto processed = CKorinReadProcessedData::Create(m_root.Path().string());
    READ::ProcSpectrumList procSpectra;
    EXPECT_EQ(processed->GetProcSpectra(procSpectra), Available::Yes);
    ASSERT_EQ(procSpectra.size(), 3u);
    EXPECT_EQ(procSpectra[1]->GetProcSpectrumParameter(), nullptr);

    std::map<CGuid, std::int32_t> positions;
    // The second directory lacks "zpars": its ID lookup fails, so positions are checked on the raw side only.
    const auto& analysis = dynamic_cast<CKorinReadAcquisitionData&>(*reader).Analysis();
    // zpars is put back only so the second spectrum's ID lookup can run. Its position then comes
    // from its trn digest, like the third's.
    std::filesystem::copy_file(first.ProcessedDirectory() / "zpars", second.ProcessedDirectory() / "zpars");
    // The false argument is passed here as in every other call in this file. The map holds one
    // entry per spectrum, keyed by GUID, with the folder's position in the list.
    ASSERT_EQ(analysis.GetGuidPositions(positions, false), Available::Yes);
    ASSERT_EQ(positions.size(), 3u);
    // ID_raw wins for the first spectrum. The others are keyed by GetTrnGuid of their folder, the
    // third despite its ID_raw of "0".
    EXPECT_EQ(positions.at(CGuid("{11111111-2222-3333-4444-555555555555}")), 0);
    EXPECT_EQ(positions.at(CKOrinUtil::GetTrnGuid(second.PathText())), 1);
    EXPECT_EQ(positions.at(CKOrinUtil::GetTrnGuid(third.PathText())), 2);

    READ::SpectrumGuidMap byGuid;
    EXPECT_EQ(reader->GetSpectrumByGuid(byGuid), Available::Yes);
    // The GUID map of the reader also has all three spectra, the one without zpars included.
    EXPECT_EQ(byGuid.size(), 3u);
}

// Five TOF folders are written, and three of them then lose a usable trn in different ways. Two
// more folders test which directories count as spectrum folders at all.
TEST_F(KorinReaderTest, AFolderWithoutItsTrnKeepsItsPlaceAndNoOtherSpectrumsIdentity)
{
    korintest::ScopedLogRecorder log;
    std::vector<KorinSpectrumDirectory> folders;
    for (const char* name : {"1", "2", "3", "4", "5"}) {
        folders.emplace_back(m_root.Path() / name);
        WriteTofSpectrum(folders.back());
    }
    // Folder 5 gets its own trn bytes so its digest differs from folder 2's, which keeps the
    // default bytes.
    folders[4].Trn({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});  // a digest of its own
    std::filesystem::remove(folders[0].Path() / "trn");  // the first: its type and parameters still describe the set
    std::filesystem::remove(folders[2].Path() / "trn");
    std::filesystem::remove(folders[3].Path() / "trn");
    // A FIFO in place of trn is not a missing file. It is reported with a reason of its own rather
    // than in the "no trn" warning.
    ASSERT_EQ(::mkfifo((folders[3].Path() / "trn").c_str(), 0600), 0);
    // A folder of nothing but a marker is a spectrum's too; one that holds none of a spectrum's names is not.
    KorinSpectrumDirectory(m_root.Path() / "6").Marker("TOF");
    KorinSpectrumDirectory(m_root.Path() / "7").WriteText("notes", "x");

    const auto reader = CKorinReadAcquisitionData::Create(m_root.Path().string());
    const auto& analysis = dynamic_cast<CKorinReadAcquisitionData&>(*reader).Analysis();
    std::vector<std::string> names;
    for (const std::string& directory : analysis.GetSpectrumDirectories()) {
        names.push_back(std::filesystem::path(directory).filename().string());
    }
    // Folder 7 is absent, and folder 6 is listed last.
    EXPECT_EQ(names, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    // The first folder is still the first spectrum directory, though its trn is gone.
    EXPECT_EQ(analysis.FirstSpectrumDirectory(), folders[0].PathText());

    READ::SpectrumList spectra;
    EXPECT_EQ(reader->GetSpectra(spectra), Available::Yes);
    ASSERT_EQ(spectra.size(), 6u);
    EXPECT_NE(spectra[1]->GetSpectrumRawData(), nullptr);
    EXPECT_NE(spectra[4]->GetSpectrumRawData(), nullptr);
    std::vector<std::uint32_t> leftOut;
    EXPECT_EQ(reader->GetLeftOutSpectra(leftOut), Available::Yes);
    // Left out are 0, 2 and 5 (no trn) and 3 (the FIFO). Folders 1 and 4 keep their data.
    EXPECT_EQ(leftOut, (std::vector<std::uint32_t>{0, 2, 3, 5}));
    std::vector<READ::LeftOutSpectra> reasons;
    // Only the FIFO spectrum appears among the reasons. The three without a trn are named together
    // in one warning instead.
    EXPECT_EQ(reader->GetLeftOutSpectraByReason(reasons), Available::Yes);
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons.front().why, " whose files do not read as a spectrum (" + folders[3].PathText() +
                                       "/trn is a FIFO, not a regular file): not converted");
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_TRUE(log.Lines().back().first.ends_with("Could not load spectra : " + folders[0].PathText() +
                                                    " (no trn), " + folders[2].PathText() + " (no trn), " +
                                                    m_root.File("6") + " (no trn)"))
        << log.Lines().back().first;

    // Spectra without a raw data file have no digest to go by: none takes a position, and none is another's.
    std::filesystem::remove_all(m_root.Path() / "6");  // its parameters to look for an ID in are not there
    std::map<CGuid, std::int32_t> positions;
    ASSERT_EQ(KorinAnalysis(m_root.Path().string()).GetGuidPositions(positions, false), Available::Yes);
    // Only folders 1 and 4, the ones that still have a trn, get positions, keyed by their digests.
    // None of the left-out folders takes a position or reuses another's key.
    EXPECT_EQ(positions, (std::map<CGuid, std::int32_t>{{CKOrinUtil::GetTrnGuid(folders[1].PathText()), 1},
                                                        {CKOrinUtil::GetTrnGuid(folders[4].PathText()), 4}}));

    // Without any raw data file there is no set.
    std::filesystem::remove(folders[1].Path() / "trn");
    std::filesystem::remove(folders[4].Path() / "trn");
    korintest::ExpectError<CQADOFileException>([&] { KorinAnalysis(m_root.Path().string()); }, 120,
                                               "found no trn files");
}

// A spectrum folder that cannot be listed once the set was opened (here: one its account may search but not read,
// the same as root and not) costs that spectrum, named with the folder and why, and is never taken for one that
// lacks its files.
TEST_F(KorinReaderTest, AFolderThatCannotBeListedLeavesItsSpectrumOutWithTheReason)
{
    // The body runs under an account without privileges, because permission bits would not stop
    // root. When no such account exists, the test is skipped after the run returns.
    const testsupport::UnprivilegedRun ran = testsupport::RunUnprivileged([] {
        testsupport::TempDir own;
        for (const char* name : {"1", "2", "3"}) {
            KorinSpectrumDirectory folder(own.Path() / name);
            WriteTofSpectrum(folder);
        }
        // The spectrum's wdat/1 folder and the spectrum folder itself are each made unlistable in
        // turn.
        for (const std::string& unlistable : {own.File("2/wdat/1"), own.File("2")}) {
            SCOPED_TRACE(unlistable);
            // The reader is created first, while everything is readable. Read permission is only
            // removed afterwards, so the failure happens while spectra are listed, not while the
            // set is opened.
            const auto reader = CKorinReadAcquisitionData::Create(own.Path().string());
            // Removing only owner_read keeps the search permission, so the folder can still be
            // entered but not listed.
            std::filesystem::permissions(unlistable, std::filesystem::perms::owner_read,
                                         std::filesystem::perm_options::remove);
            READ::SpectrumList spectra;
            EXPECT_EQ(reader->GetSpectra(spectra), Available::Yes);
            ASSERT_EQ(spectra.size(), 3u);
            EXPECT_EQ(spectra[1]->GetSpectrumRawData(), nullptr);
            EXPECT_NE(spectra[2]->GetSpectrumRawData(), nullptr);
            std::vector<READ::LeftOutSpectra> reasons;
            EXPECT_EQ(reader->GetLeftOutSpectraByReason(reasons), Available::Yes);
            ASSERT_EQ(reasons.size(), 1u);
            // The reason carries the system's error text for the failed listing, not a claim that
            // files are missing.
            EXPECT_EQ(reasons.front().why, " whose files do not read as a spectrum (" + unlistable +
                                               " cannot be listed: Permission denied): not converted");
            // Read permission is restored so the next iteration's reader can open the set and the
            // temporary directory can be removed.
            std::filesystem::permissions(unlistable, std::filesystem::perms::owner_read,
                                         std::filesystem::perm_options::add);
        }
    });
    // NoAccount means the body never ran, so there are no results to trust.
    if (ran == testsupport::UnprivilegedRun::NoAccount) {
        GTEST_SKIP() << "no account without privileges to run the readers as";
    }
}

// Spectra whose calibration their files cannot make are left out where they are made: a caller that keeps up with
// the spectra left out is given each once (TESTING::ExpectEachSpectrumLeftOutGivenOnce).
TEST_F(KorinReaderTest, ACallerThatKeepsUpIsGivenEachSpectrumLeftOutOnce)
{
    // Five TOF spectra are written; two of them are then given mpars without DW.
    std::vector<KorinSpectrumDirectory> folders;
    for (const char* name : {"1", "2", "3", "4", "5"}) {
        folders.emplace_back(m_root.Path() / name);
        WriteTofSpectrum(folders.back());
    }
    // The third and the fifth without the calibration constant DW.
    for (const std::size_t lacking : {2, 4}) {
        // The third and fifth folders get a full mpars list without DW, so their calibration
        // cannot be made.
        folders[lacking].Mpars({{"SPType", "0"}, {"TD", "4"}, {"BYTORDA", "0"}, {"NC", "0"}, {"DELAY", "10"},
                                {"ML1", "5"}, {"ML2", "6"}, {"ML3", "7"}});
    }
    // Opening the set still succeeds, though two spectra lack a calibration constant.
    const auto reader = CKorinReadAcquisitionData::Create(m_root.Path().string());
    READ::SpectrumList spectra;
    ASSERT_EQ(reader->GetSpectra(spectra), Available::Yes);
    ASSERT_EQ(spectra.size(), 5u);
    // The helper is given the reader, the two positions expected to be left out, a check run for a
    // left-out position, and a callback that clears and rereads the spectrum list.
    TESTING::ExpectEachSpectrumLeftOutGivenOnce(
        *reader, 2, 4, [&](std::uint32_t position) { EXPECT_EQ(spectra.at(position)->GetSpectrumRawData(), nullptr); },
        [&] {
            spectra.clear();
            ASSERT_EQ(reader->GetSpectra(spectra), Available::Yes);
        });
}

TEST_F(KorinReaderTest, ListResultsAndRepeatedGuids)
{
    KorinSpectrumDirectory only(m_root.Path() / "1");
    // An ID_raw of "<>" gives no GUID, so the position map falls back to the trn digest, as the
    // check of begin() shows.
    WriteTofSpectrum(only, {{"ID_raw", "<>"}});
    READ::SpectrumList spectra;
    EXPECT_EQ(CKorinReadAcquisitionData::Create(only.PathText())->GetSpectra(spectra), Available::Yes);
    EXPECT_EQ(spectra.size(), 1u);
    std::map<CGuid, std::int32_t> positions;
    // Only the map's first key is checked below, not the availability this call returns.
    KorinAnalysis(only.PathText()).GetGuidPositions(positions, false);
    EXPECT_EQ(positions.begin()->first, CKOrinUtil::GetTrnGuid(only.PathText()));

    // A set whose only directory is incomplete lists that spectrum, left out: the caller has nothing to write and
    // says why.
    std::filesystem::remove(only.Path() / "mvtag");
    const auto incomplete = CKorinReadAcquisitionData::Create(only.PathText());
    spectra.clear();
    EXPECT_EQ(incomplete->GetSpectra(spectra), Available::Yes);
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(spectra.front()->GetSpectrumRawData(), nullptr);
    std::vector<std::uint32_t> leftOut;
    EXPECT_EQ(incomplete->GetLeftOutSpectra(leftOut), Available::Yes);
    EXPECT_EQ(leftOut, std::vector<std::uint32_t>{0});

    KorinSpectrumDirectory a(m_root.Path() / "2");
    KorinSpectrumDirectory b(m_root.Path() / "3");
    // Two spectra share one GUID, written without braces.
    const std::string same = "11111111-2222-3333-4444-555555555555";
    WriteTofSpectrum(a, {{"ID_raw", same}});
    WriteTofSpectrum(b, {{"ID_raw", same}});
    // The duplicate is reported against the later folder, "3", when the map is built, not when the
    // set is opened.
    korintest::ExpectError<CQADOContentException>(
        [&] { KorinAnalysis(m_root.Path().string()).GetGuidPositions(positions, false); }, 25,
        "guid " + same + " for spectrum " + b.PathText() + " occured more then once");
}

// A proxy builds the spectrum object on request and keeps it only while some caller holds it.
TEST_F(KorinReaderTest, ProxiesKeepTheSpectrumOnlyWhileItIsHeld)
{
    KorinSpectrumDirectory dir(m_root.Path() / "1");
    WriteTofSpectrum(dir);
    CKorinReadAcquSpectrumProxy proxy(dir.PathText(), kAnalysisTypeMS, nullptr);
    auto parameter = proxy.GetSpectrumParameter();
    auto data = proxy.GetSpectrumRawData();
    // The parameter and raw-data interfaces are served by the same object, compared here through
    // its most derived address.
    EXPECT_EQ(dynamic_cast<void*>(parameter.get()), dynamic_cast<void*>(data.get()));
    const void* held = dynamic_cast<void*>(parameter.get());
    // Both handles are released and the recorded calls are cleared, so a rebuild shows as a new
    // factory call.
    parameter.reset();
    data.reset();
    m_factory->ClearCalls();
    auto again = proxy.GetSpectrumParameter();
    EXPECT_EQ(m_factory->Calls().size(), 1u);  // built anew: the calibration was made again
    (void)held;
    // The reduced-data interface is empty for these acquired spectra.
    EXPECT_FALSE(proxy.GetSpectrumReducedData());

    CKorinReadProcSpectrumProxy procProxy(dir.PathText(), kAnalysisTypeMS, nullptr);
    const auto procParameter = procProxy.GetProcSpectrumParameter();
    // On the processed side, the parameters and the peak list come from the same object too.
    EXPECT_EQ(dynamic_cast<void*>(procParameter.get()), dynamic_cast<void*>(procProxy.GetPeakList().get()));
}

TEST_F(KorinReaderTest, SpectrumValues)
{
    KorinSpectrumDirectory dir(m_root.Path() / "1");
    // POLARI 0, AQOP_m 1 and a braced ID_raw go into mpars. The zpars carry an ML1 of 50 and an ID
    // of 0.
    WriteTofSpectrum(dir, {{"POLARI", "0"}, {"Parent", "1234.5"}, {"AQOP_m", "1"}, {"ID_raw", "{AAAAAAAA-2222-3333-4444-555555555555}"}},
                     {{"SI", "4"}, {"BYTORDP", "0"}, {"NC_proc", "0"}, {"ML1", "50"}, {"ID", "0"}});
    const auto acquired = Acquired(dir.PathText());
    double ml1 = 0.0;
    // ML1 reads as the mpars value 5 on both sides. The processed spectrum's parameters do not
    // give the zpars value 50 here.
    EXPECT_TRUE(CKOrinUtil::GetDoubleFromMap(ml1, "ML1", acquired->Spectrum().GetParameters()));
    EXPECT_EQ(ml1, 5.0);
    EXPECT_TRUE(CKOrinUtil::GetDoubleFromMap(ml1, "ML1", Processed(dir.PathText())->Spectrum().GetParameters()));
    EXPECT_EQ(ml1, 5.0);

    CGuid guid;
    EXPECT_EQ(acquired->GetSpectrumGuid(guid), Available::Yes);
    EXPECT_EQ(guid, CGuid("AAAAAAAA-2222-3333-4444-555555555555"));
    // A freshly created GUID shows whether the processed spectrum writes to the caller's GUID at
    // all.
    const CGuid untouched = CGuid::Create();
    CGuid kept = untouched;
    Processed(dir.PathText())->GetSpectrumGuid(kept);
    EXPECT_EQ(kept, untouched);  // "ID" 0 leaves the caller's GUID

    std::int32_t value = 0;
    // POLARI 0 is reported as polarity 1, and AQOP_m 1 as acquisition mode 2.
    EXPECT_EQ(acquired->GetPolarity(value), Available::Yes);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(acquired->GetAcquisitionMode(value), Available::Yes);
    EXPECT_EQ(value, 2);
    std::vector<double> parents;
    EXPECT_EQ(acquired->GetParentMasses(parents), Available::No);  // MS spectra report no parent
    // The same folder read as a pasted DRIM spectrum reports the Parent mass.
    EXPECT_EQ(Acquired(dir.PathText(), kAnalysisTypePastedDRIM)->GetParentMasses(parents), Available::Yes);
    EXPECT_EQ(parents, std::vector<double>{1234.5});

    KorinSpectrumDirectory icr(m_root.Path() / "2");
    // An ICR folder whose HVO is negative reports polarity 0.
    icr.Marker("ICR")
        .Mpars({{"HVO", "-3500"}, {"SI", "8"}, {"Calmet", "1"}, {"MODE", "0"}, {"FR_low", "1"}, {"SW_h", "2"},
                {"ML1", "1"}, {"ML2", "2"}, {"ML3", "3"}})
        .Zpars({{"SI", "8"}})
        .WriteText("wdat/1/zpar", "##$TILT= YES\n");
    EXPECT_EQ(Acquired(icr.PathText(), kAnalysisTypeICR)->GetPolarity(value), Available::Yes);
    EXPECT_EQ(value, 0);
}

TEST_F(KorinReaderTest, TypedValuesUseTheNameIndexAndEndWithTheSpectrumPath)
{
    KorinSpectrumDirectory dir(m_root.Path() / "1");
    WriteTofSpectrum(dir, {{"Comment", "<hello>"}, {"Masses", "(0..2)\n1.5 2.5 x"}});
    // The name index maps parameter names to numeric IDs, one table per value type. Only the names
    // listed there are reported.
    auto index = std::make_shared<KorinNameIndex>();
    // CurrSpecFile is not in mpars. The reader answers it with the spectrum path, and Comment is
    // reported without its angle brackets.
    index->Of<std::string>() = {{"Comment", 3}, {"CurrSpecFile", 9}};
    // The Masses text ends with an entry that is not a number. The expected vector keeps only 1.5
    // and 2.5.
    index->Of<std::vector<double>>() = {{"Masses", 4}};
    // TD is present and Missing is not, so exactly one integer is reported.
    index->Of<std::int32_t>() = {{"TD", 5}, {"Missing", 6}};
    CKorinReadAcquSpectrum spectrum(dir.PathText(), kAnalysisTypeMS, index);
    ParameterValuesString texts;
    EXPECT_EQ(spectrum.GetParameterValues(texts), Available::Yes);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], std::make_pair(3, std::string("hello")));
    EXPECT_EQ(texts[1], std::make_pair(9, dir.PathText()));
    ParameterValuesVecReal64 arrays;
    EXPECT_EQ(spectrum.GetParameterValues(arrays), Available::Yes);
    EXPECT_EQ(arrays.at(0).second, (std::vector<double>{1.5, 2.5}));
    ParameterValuesInt32 ints;
    EXPECT_EQ(spectrum.GetParameterValues(ints), Available::Yes);
    EXPECT_EQ(ints.size(), 1u);
}

TEST_F(KorinReaderTest, CalibrationsByFamily)
{
    KorinSpectrumDirectory dir(m_root.Path() / "1");
    // The raw calibration constants ML1_raw to ML3_raw differ from ML1 to ML3, so the numbers show
    // which side each spectrum reads.
    WriteTofSpectrum(dir, {{"ML1_raw", "50"}, {"ML2_raw", "60"}, {"ML3_raw", "70"}});

    Acquired(dir.PathText());
    ASSERT_EQ(m_factory->Calls().size(), 1u);
    EXPECT_EQ(m_factory->Calls()[0].operation, "Tof");
    // The recorded numbers are DELAY 10 and DW 2, then the raw constants in the order ML2_raw 60,
    // ML1_raw 50, ML3_raw 70.
    EXPECT_EQ(m_factory->Calls()[0].numbers, (std::vector<double>{10, 2, 60, 50, 70}));
    m_factory->ClearCalls();
    Processed(dir.PathText());
    // The processed spectrum uses the same DELAY and DW, followed by ML2, ML1 and ML3 without the
    // _raw suffix.
    EXPECT_EQ(m_factory->Calls()[0].numbers, (std::vector<double>{10, 2, 6, 5, 7}));

    // Marker "PSD" on an MS spectrum: a linear axis, calibration mode 4, acquisition mode from "DataTyp".
    dir.Marker("PSD");
    m_factory->ClearCalls();
    const auto linear = Acquired(dir.PathText());
    EXPECT_EQ(m_factory->Calls()[0].operation, "Linear");
    EXPECT_EQ(linear->Spectrum().GetCalibrationModeCode(), 4);
    std::int32_t mode = 0;
    EXPECT_EQ(linear->GetAcquisitionMode(mode), Available::Yes);
    EXPECT_EQ(mode, 1);
}

TEST_F(KorinReaderTest, QPXDecorationIsAppliedOnlyWhenTheSetIsSwitchedOn)
{
    // One QPX parameter set, written into every folder here. Each folder differs only in QPXlUse
    // and QPXlOrd.
    const std::vector<std::pair<std::string, std::string>> set = {
        {"QPXal", "(0..1)\n1 2"}, {"Qpxgc2", "3"}, {"Qpxgc0", "4"}, {"QPXlBLo", "100"}, {"QPXlBHi", "200"}};
    const auto spectrum = [&](const std::string& name, const std::string& use, const std::string& order) {
        KorinSpectrumDirectory dir(m_root.Path() / name);
        auto parameters = set;
        parameters.emplace_back("QPXlUse", use);
        parameters.emplace_back("QPXlOrd", order);
        WriteTofSpectrum(dir, parameters);
        return dir.PathText();
    };
    // A switched-off set is not read: no decorator is asked for, whatever its order.
    EXPECT_NO_THROW(Acquired(spectrum("1", "NO", "1")));  // no decorator installed
    // A lowercase "no" also switches the set off, and a large order is not read.
    EXPECT_NO_THROW(Acquired(spectrum("2", "no", "5000")));
    EXPECT_THROW(Acquired(spectrum("3", "YES", "1")), std::runtime_error);  // no decorator installed

    std::vector<QPXCorrectionSet> seen;
    // The decorator in the slot is kept and restored at the end. The replacement records each set
    // it is given and returns the inner calibration unchanged.
    const QPXDecorator previous =
        SetQPXDecorator([&](const kvra::calibration::ICalibrationTransformatorPtr& inner, const QPXCorrectionSet& set) {
            seen.push_back(set);
            return inner;
        });
    // Folder 3 from above is read again, now with a decorator installed, so the switched-on set is
    // passed to it once.
    Acquired(m_root.File("3"));
    EXPECT_TRUE(SetQPXDecorator(previous));  // the double is taken out again, the slot is as before
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].use);
    // QPXal gives the coefficients, Qpxgc0 gives c0, and Qpxgc2 gives c2.
    EXPECT_EQ(seen[0].coefficients, (std::vector<double>{1, 2}));
    EXPECT_EQ(seen[0].c0, 4);
    EXPECT_EQ(seen[0].c2, 3);
}

TEST_F(KorinReaderTest, ICRLastIndexAndItsRefusals)
{
    // Builds an ICR folder with 1001 points that differs only in MODE and SW_h.
    const auto icrTree = [&](const std::string& name, const std::string& mode, const std::string& swH) {
        KorinSpectrumDirectory dir(m_root.Path() / name);
        dir.Marker("ICR")
            .Mpars({{"SI", "1001"}, {"Calmet", "2"}, {"MODE", mode}, {"FR_low", "25000"}, {"SW_h", swH},
                    {"ML1", "1"}, {"ML2", "2"}, {"ML3", "3"}})
            .Zpars({{"SI", "1001"}})
            .WriteText("wdat/1/zpar", "##$TILT= NO\n");
        return dir.PathText();
    };
    // With MODE 1 the last index is 750. With MODE 0 and the same widths it is 1000.
    EXPECT_EQ(Acquired(icrTree("1", "1", "100000"), kAnalysisTypeICR)->Spectrum().GetLastIndex(), 750);
    EXPECT_EQ(m_factory->Calls().back().operation, "Icr");
    // The factory receives SI 1001, Calmet 2, MODE 1, a 0, FR_low 25000 and SW_h 100000, then ML3,
    // ML2 and ML1 in that order.
    EXPECT_EQ(m_factory->Calls().back().numbers,
              (std::vector<double>{1001, 2, 1, 0, 25000, 100000, 3, 2, 1}));
    EXPECT_EQ(Acquired(icrTree("2", "0", "100000"), kAnalysisTypeICR)->Spectrum().GetLastIndex(), 1000);
    for (const char* swH : {"0", "1000"}) {  // a zero width, a negative last index
        const std::string path = icrTree(std::string("3") + swH, "1", swH);
        korintest::ExpectError<CQADOCalibrationException>([&] { Acquired(path, kAnalysisTypeICR); }, 23,
                                                          "calibration constants not found: ICR");
    }
}

TEST_F(KorinReaderTest, HevaPsdAndStoredCalibrationTexts)
{
    KorinSpectrumDirectory heva(m_root.Path() / "1");
    // HvaCal holds five coefficients and HvaOrd is 2. The factory is expected to receive only the
    // first three, one more than the order.
    WriteTofSpectrum(heva, {{"Parent", "500"}, {"THvaCor", "1"}, {"HvaCal", "(0..4)\n1 2 3 4 5"}, {"HvaOrd", "2"},
                            {"CalPrnt", "400"}, {"HvaBLo", "0.1"}, {"HvaBHi", "0.9"}});
    Acquired(heva.PathText(), kAnalysisTypeHEVA);
    EXPECT_EQ(m_factory->Calls().back().operation, "Heva");
    EXPECT_EQ(m_factory->Calls().back().vectors.at(0), (std::vector<double>{1, 2, 3}));

    try {
        // The same folder read as a DRIM segment, without RefFull, is refused with a
        // std::runtime_error.
        Acquired(heva.PathText(), kAnalysisTypeDRIMSegment);  // no "RefFull"
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "PsdClassic not supported");
    }

    KorinSpectrumDirectory stored(m_root.Path() / "2");
    // The stored text is read by the test serialization factory, so the recording factory sees no
    // call. It gives 3 + 0.5 × 2 = 4 at index 2.
    WriteTofSpectrum(stored, {{"VLQCal", "<linear test transformator: mass = 3 + 0.5 * (index + 0)>"}});
    m_factory->ClearCalls();
    kvra::calibration::ICalibrationTransformatorPtr calibration;
    EXPECT_EQ(Acquired(stored.PathText())->GetCalibration(calibration), Available::Yes);
    EXPECT_TRUE(m_factory->Calls().empty());
    EXPECT_DOUBLE_EQ(calibration->IndexToMass(2), 4.0);

    KorinSpectrumDirectory empty(m_root.Path() / "3");
    // An empty VLQCal between the brackets gives no stored calibration, so the TOF calibration is
    // built from the constants.
    WriteTofSpectrum(empty, {{"VLQCal", "<>"}});
    Acquired(empty.PathText());
    EXPECT_EQ(m_factory->Calls().back().operation, "Tof");
}

// A stored calibration text as this program writes it, read through the program's own serialization factory; a
// damaged text fails the spectrum with the reader's error.
TEST_F(KorinReaderTest, StoredCalibrationTextThroughTheSerializationFactory)
{
    // The program's own serialization factory replaces the test one in the registry for this test.
    const auto serialization = kvra::calibration::createCalibrationTransformatorFactorySerialization();
    InternalTransformatorRegistry::SetFactory(serialization);
    const auto tof = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(
        250.0, 0.5, 1.25, 350000.0, 0.0);
    // The index offset is set so the round trip must carry more than the TOF constants.
    tof->SetIndexOffset(2.0);
    std::string text;
    serialization->SerializeToString(tof, text);
    // The text must start with this header, so the truncation below has a known place to cut.
    ASSERT_EQ(text.rfind("V3.0CCalibrator 1 1 2 ", 0), 0u) << text;

    KorinSpectrumDirectory stored(m_root.Path() / "1");
    WriteTofSpectrum(stored, {{"VLQCal", "<" + text + ">"}});
    m_factory->ClearCalls();
    kvra::calibration::ICalibrationTransformatorPtr calibration;
    EXPECT_EQ(Acquired(stored.PathText())->GetCalibration(calibration), Available::Yes);
    EXPECT_TRUE(m_factory->Calls().empty());
    ASSERT_TRUE(calibration);
    // The read calibration gives the same mass at index 7, and serializing it again gives the same
    // text.
    EXPECT_DOUBLE_EQ(calibration->IndexToMass(7), tof->IndexToMass(7));
    std::string again;
    serialization->SerializeToString(calibration, again);
    EXPECT_EQ(again, text);

    KorinSpectrumDirectory damaged(m_root.Path() / "2");
    // The text is cut before its "V3.0CTOF" part, leaving a header without the TOF data.
    WriteTofSpectrum(damaged, {{"VLQCal", "<" + text.substr(0, text.find("V3.0CTOF")) + ">"}});
    // The error names the parameter file that holds the text and says, in words, why it does not read.
    try {
        Acquired(damaged.PathText());
        FAIL() << "a damaged calibration text was read";
    } catch (const CQADOInputFileException& e) {
        // The error comes as an input-file error that names mpars.
        EXPECT_EQ(e.GetCode(), 64);
        EXPECT_EQ(e.GetFileName(), damaged.PathText() + "/mpars");
        const std::string text = e.what();
        EXPECT_EQ(text.rfind(damaged.PathText() + "/mpars holds a calibration text VLQCal that does not read: ", 0),
                  0u)
            << text;
        // The message says in words why the text does not read and contains no "::".
        EXPECT_EQ(text.find("::"), std::string::npos) << text;
    }
}

TEST_F(KorinReaderTest, IntensitiesByteOrderScaleAndRange)
{
    KorinSpectrumDirectory dir(m_root.Path() / "1");
    // BYTORDA 1 and NC -1 are appended, and the trn is replaced by four points of its own.
    WriteTofSpectrum(dir, {{"BYTORDA", "1"}, {"NC", "-1"}})
        .Trn({0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF});
    const auto spectrum = Acquired(dir.PathText());
    std::vector<double> values;
    spectrum->GetIntensities(values);
    // The expected values depend on both the byte order and NC. The last one is not a whole
    // number.
    EXPECT_EQ(values, (std::vector<double>{1.0, -1.0, 0.0, 1073741823.5}));
    std::vector<std::int32_t> ints;
    spectrum->GetIntensities(ints);
    // The integer view keeps the whole part of that last value.
    EXPECT_EQ(ints.back(), 1073741823);
    std::vector<std::uint32_t> unsignedValues{1, 2};
    // The unsigned view empties a vector that held values before.
    spectrum->GetIntensities(unsignedValues);
    EXPECT_TRUE(unsignedValues.empty());
    double low = 0.0;
    double high = 0.0;
    // The range is the lowest and highest of the double intensities.
    spectrum->GetIntensityRange(low, high);
    EXPECT_EQ(low, -1.0);
    EXPECT_EQ(high, 1073741823.5);
    std::vector<double> masses;
    spectrum->GetMasses(masses);
    EXPECT_EQ(masses, (std::vector<double>{6.0, 8.0, 10.0, 12.0}));  // the recording factory's TOF answer
    std::vector<double> positions;
    spectrum->GetIndexPositions(positions);
    // The index positions count from 0 for the four points.
    EXPECT_EQ(positions, (std::vector<double>{0.0, 1.0, 2.0, 3.0}));

    KorinSpectrumDirectory scaled(m_root.Path() / "2");
    WriteTofSpectrum(scaled, {{"NC", "3"}});
    Acquired(scaled.PathText())->GetIntensities(values);
    // With NC 3 and the default points, each expected intensity is a multiple of 8.
    EXPECT_EQ(values, (std::vector<double>{8.0, 16.0, 24.0, 32.0}));

    // A point count that is no count of points: the error names the parameter file that holds it.
    KorinSpectrumDirectory empty(m_root.Path() / "3");
    WriteTofSpectrum(empty, {{"TD", "0"}});
    // A TD of 0 does not stop construction. The error is raised by GetIntensities and GetMasses.
    const auto none = Acquired(empty.PathText());
    const std::string mpars = empty.PathText() + "/mpars";
    korintest::ExpectError<CQADOInputFileException>([&] { none->GetIntensities(values); }, 288,
                                                     mpars + " holds the point count TD= 0: a spectrum needs at least "
                                                             "one point");
    korintest::ExpectError<CQADOInputFileException>([&] { none->GetMasses(values); }, 288,
                                                     mpars + " holds the point count TD= 0: a spectrum needs at least "
                                                             "one point");
    // The same folder is rewritten in place with a TD that is not a number. The error then names
    // the value and says it is not a whole number.
    WriteTofSpectrum(empty, {{"TD", "many"}});
    korintest::ExpectError<CQADOInputFileException>([&] { Acquired(empty.PathText())->GetIntensities(values); }, 17,
                                                     mpars + " holds the point count TD= many, which is no whole "
                                                             "number");
    // A linear axis (marker "PSD") needs the point count too.
    KorinSpectrumDirectory linear(m_root.Path() / "4");
    // The trailing Mpars drops TD, and a PSD folder fails as soon as it is built.
    WriteTofSpectrum(linear).Marker("PSD").Mpars({{"SPType", "0"}, {"BYTORDA", "0"}, {"NC", "0"}});
    korintest::ExpectError<CQADOInputFileException>([&] { Acquired(linear.PathText()); }, 17,
                                                     linear.PathText() + "/mpars holds no point count TD");
    // A byte order that is not a number fails the same way as the point count, naming BYTORDA and
    // its value.
    WriteTofSpectrum(empty, {{"BYTORDA", "big"}});
    korintest::ExpectError<CQADOInputFileException>([&] { Acquired(empty.PathText())->GetIntensities(values); }, 17,
                                                     mpars + " holds the byte order BYTORDA= big, which is no whole "
                                                             "number");
}

TEST(KorinCompatibilityTest, BufferTypesAndCollections)
{
    std::string segment;
    // Each path gives a buffer type as its result and writes a segment into the second argument:
    // "3SREF" gives "1" and "3", "1SLin" gives "1" and "1", and "0_A1" gives "0" and "1".
    EXPECT_EQ(GetBufferTypeFromPath("/data/3SREF", segment), "1");
    EXPECT_EQ(segment, "3");
    EXPECT_EQ(GetBufferTypeFromPath("/data/1SLin", segment), "1");
    EXPECT_EQ(segment, "1");
    EXPECT_EQ(GetBufferTypeFromPath("/data/0_A1", segment), "0");
    EXPECT_EQ(segment, "1");

    std::map<std::string, std::string> collection;
    CKorinCompatibilityCollection(2, true).GetCollection(collection);
    EXPECT_EQ(collection, (std::map<std::string, std::string>{
                              {"SPType", "0"}, {"DTATYPE", "1"}, {"DataTyp", "0"}, {"DRIMON", "NO"}}));
    // Each call refills the same map. The count of 0 after the call for 6 shows that no DRIMON is
    // left over from the earlier calls.
    CKorinCompatibilityCollection(4, false).GetCollection(collection);
    EXPECT_EQ(collection.at("DRIMON"), "YES");
    CKorinCompatibilityCollection(6, false).GetCollection(collection);
    EXPECT_EQ(collection.count("DRIMON"), 0u);
    // An unsupported number is refused with a base exception that names the method.
    korintest::ExpectError<CQADOBaseException>(
        [&] { CKorinCompatibilityCollection(33, false).GetCollection(collection); }, 259,
        "CKorinCompatibilityCollection::GetCollection");
}

TEST(KorinRegistrationTest, OpenReachesTheReaderThroughTheRegistry)
{
    // Registering again also reports success. The registry then serves both the acquired and the
    // processed reader for the KORIN format.
    EXPECT_TRUE(RegisterKorinModule());
    EXPECT_TRUE(RegisterKorinModule());
    EXPECT_TRUE(ReadRegistry::Instance().GetAcquiredData(kFormatKorin));
    EXPECT_TRUE(ReadRegistry::Instance().GetProcessedData(kFormatKorin));
}

}  // namespace korin_reader_test
}  // namespace KVRA::QADO::KORIN
