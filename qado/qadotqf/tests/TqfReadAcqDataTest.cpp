// The analysis and spectrum adapters over analyses written by the container library's own writer.

#include "qadodef/QADOException.h"
#include "qadotesting/LeftOutSpectraFollower.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotqf/TqfModule.h"
#include "qadotqf/TqfReadAcqData.h"
#include "testsupport/FailingAllocation.h"
#include "testsupport/QADOLogCapture.h"
#include "testsupport/TempDir.h"
#include "tqflib/TqfAnalysisReader.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace tqf_read_acq_data_test {

namespace {

using namespace KVRA::QADO;
using KVRA::QADO::TESTING::LinearTestTransformator;
using testsupport::TqfAnalysisBuilder;
using testsupport::TqfAnalysisSpec;
using testsupport::TqfSpectrumSpec;
using TQF::CTqfReadAcqData;

class TqfReadAcqDataTest : public ::testing::Test {
protected:
    // Writes the analysis that `spec` describes into the fixture's directory with the container
    // library's builder, then reads it back through Reopen; every call writes into the same
    // directory.
    std::shared_ptr<CTqfReadAcqData> Open(const TqfAnalysisSpec& spec)
    {
        TqfAnalysisBuilder().Build(m_dir.Path().string(), spec);
        return Reopen();
    }
    // Opens whatever the directory holds now, without writing. The cast to CTqfReadAcqData lets
    // tests reach the class's own result constants and methods. The result is null when the opener
    // hands back an object of another type.
    std::shared_ptr<CTqfReadAcqData> Reopen()
    {
        return std::dynamic_pointer_cast<CTqfReadAcqData>(TQF::OpenReadAcqData(m_dir.Path().string()));
    }

    // Shared by Open and Reopen. Tests that need several analyses make subdirectories of it or use
    // a TempDir of their own.
    testsupport::TempDir m_dir;
};

/// Ends the suite where a step does not end within `limit`: a thread that waits for a lock it holds itself cannot be
/// let go, and the suite would wait with it. Its thread is started before any step, so that it allocates nothing
/// while allocations are made to fail.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock lock(m_mutex);
              // Each round remembers the step count it saw, then waits for that count to change or
              // for m_done. With a limit of 30 s, a step still running after 30 s ends the
              // process.
              for (std::uint64_t seen = m_steps; !m_done; seen = m_steps) {
                  // With a predicate, wait_for returns false only when the limit passed with the
                  // predicate still false: no new step began and the destructor has not run.
                  if (!m_stepped.wait_for(lock, limit, [&] { return m_done || m_steps != seen; })) {
                      // m_step is read while the lock is held, so Step cannot be writing it at the
                      // same moment. The message names the step that hung.
                      std::fprintf(stderr, "%s did not end within %lld s\n", m_step, static_cast<long long>(limit.count()));
                      // std::_Exit ends the process without running destructors or exit handlers,
                      // so nothing afterwards waits on the lock a hung step holds.
                      std::_Exit(1);
                  }
              }
          })
    {
    }
    // m_done is set under the lock before the notification, so the waiting thread's predicate sees
    // it; join then waits for the thread's loop to end.
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        // Notified after the lock is released, so the woken thread can take the mutex at once.
        m_stepped.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    /// A new step, named by `what`.
    void Step(const std::string& what) const
    {
        {
            // The name is copied into a fixed array rather than a std::string, so the watchdog
            // thread can print it without allocating. snprintf cuts a name longer than 159
            // characters and always ends it with a terminator.
            std::lock_guard lock(m_mutex);
            std::snprintf(m_step, sizeof m_step, "%s", what.c_str());
            // The thread watches the counter, not the name, so two steps with the same name still
            // count as progress.
            ++m_steps;
        }
        m_stepped.notify_one();
    }

private:
    // The members are mutable so that Step can be const: the allocation test holds its Watchdog as
    // a const object.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_stepped;
    // This is what gets printed if no Step is called within the limit after construction.
    mutable char m_step[160] = "the first step";
    mutable std::uint64_t m_steps = 0;
    // Written only by the destructor, under the lock.
    bool m_done = false;
    std::thread m_thread;
};

// Builds a spectrum spec with the given ticks, parent masses and segment; all other fields keep
// the TqfSpectrumSpec defaults, which the tests' expected intensities and peaks rely on.
TqfSpectrumSpec Spectrum(std::uint64_t ticks, std::vector<float> parentMasses = {}, std::uint32_t segment = 0)
{
    TqfSpectrumSpec spectrum;
    spectrum.ticks = ticks;
    spectrum.parentMasses = std::move(parentMasses);
    spectrum.segment = segment;
    return spectrum;
}

TEST_F(TqfReadAcqDataTest, SpectraCarryTheirTimesSegmentsParametersAndData)
{
    TqfAnalysisSpec spec;
    spec.segments = 2;
    // Ticks count in units of the time stamp base, which the meta test reads as 1000000. So
    // 1500000, 2000000 and 2500000 ticks become 1.5, 2.0 and 2.5 seconds.
    spec.spectra = {Spectrum(1500000), Spectrum(2000000, {612.5F}, 1), Spectrum(2500000, {612.5F, 301.25F}, 1)};
    // A spectrum with scan set to false is written without a profile; the expectations further on
    // want no raw data for it, but line data all the same.
    spec.spectra[1].scan = false;
    spec.spectra[2].polarity = 1;
    // The calibration's offset sets where the profile starts: index 0 maps to mass 20.0, as
    // checked after the loop.
    spec.spectra[2].calibrationA = 20.0;
    auto analysis = Open(spec);
    ASSERT_TRUE(analysis);

    READ::SpectrumList spectra;
    EXPECT_EQ(Available::Yes, analysis->GetSpectra(spectra));
    ASSERT_EQ(3u, spectra.size());
    EXPECT_EQ((AnalysisDescriptor{0, 2, 0, 0}), analysis->GetAnalysisDescriptor());

    std::int32_t segment = -1;
    // The answer is the spectrum's position in the analysis's segment list; this spectrum was
    // written into segment 1.
    EXPECT_EQ(Available::Yes, spectra[2]->GetSegmentIndex(segment));
    EXPECT_EQ(1, segment);

    const auto parameter = spectra[2]->GetSpectrumParameter();
    ASSERT_TRUE(parameter);
    double seconds = 0.0;
    EXPECT_EQ(Available::Yes, parameter->GetRetentionTime(seconds));
    EXPECT_EQ(2.5, seconds);
    SpectrumTypeKey key;
    EXPECT_EQ(Available::Yes, parameter->GetSpectrumKey(key));
    EXPECT_EQ(SpectrumTypeKey(1, 0, 0, 3), key);
    std::vector<double> parentMasses;
    EXPECT_EQ(Available::Yes, parameter->GetParentMasses(parentMasses));
    // 612.5 and 301.25 are exact in float, so the stored float masses convert to doubles that
    // compare equal with EXPECT_EQ.
    EXPECT_EQ((std::vector<double>{612.5, 301.25}), parentMasses);

    // Masses come from the stored calibration: integer indices for the profile, peak positions for the lines.
    kvra::calibration::ICalibrationTransformatorPtr calibration;
    ASSERT_EQ(Available::Yes, parameter->GetCalibration(calibration));
    const auto raw = spectra[2]->GetSpectrumRawData();
    ASSERT_TRUE(raw);
    std::vector<double> masses;
    raw->GetMasses(masses);
    ASSERT_EQ(spec.spectra[2].intensities.size(), masses.size());
    // Profile point i sits at the integer index i, so each of its masses must equal IndexToMass(i)
    // of the stored calibration.
    for (std::size_t i = 0; i < masses.size(); ++i) {
        EXPECT_EQ(calibration->IndexToMass(static_cast<int>(i)), masses[i]);
    }
    EXPECT_EQ(20.0, masses[0]);
    const auto line = spectra[2]->GetSpectrumReducedData();
    ASSERT_TRUE(line);
    line->GetMasses(masses);
    // The default spectrum's two line peaks lie at the fractional positions 1.0 and 3.0, which map
    // through DIndexToMass rather than IndexToMass.
    EXPECT_EQ((std::vector<double>{calibration->DIndexToMass(1.0), calibration->DIndexToMass(3.0)}), masses);

    EXPECT_FALSE(spectra[1]->GetSpectrumRawData());
    EXPECT_TRUE(spectra[1]->GetSpectrumReducedData());

    READ::SegmentList segments;
    EXPECT_EQ(Available::Yes, analysis->GetSegments(segments));
    EXPECT_EQ(2u, segments.size());
    READ::RetentionTimeIndex byTime;
    EXPECT_EQ(Available::Yes, analysis->GetSpectrumByRetentionTime(byTime));
    // The retention-time index maps seconds to list positions, built from the same
    // ticks-to-seconds conversion as above.
    EXPECT_EQ((READ::RetentionTimeIndex{{1.5, 0}, {2.0, 1}, {2.5, 2}}), byTime);
}

// A spectrum's segment is the one of its identifier, however the index lists the segments: an index side file
// that lacks the entry of segment 1 (its frame dropped) or lists segments 3, 1, 2, of an analysis whose
// acquisition did not close it and of a closed one (whose index table stands in for what the side file lacks).
TEST_F(TqfReadAcqDataTest, ASpectrumFindsItsSegmentByIdentifier)
{
    // Rewrites the index side file, keeping every entry except the segment condition whose
    // identifier is 1.
    const auto lacking1 = [](const std::string& directory) {
        testsupport::RewriteTqfIndex(directory, [](TQF::IndexFileEntry& entry) {
            return !(entry.resourceType == TQF::kTypeSegmentCondition && entry.identifier == 1);
        });
    };
    // The first pass collects the segment entries in file order; the second puts entry (k + 2) mod
    // 3 at the k-th segment slot. With entries 1, 2, 3, slot 0 gets 3, slot 1 gets 1 and slot 2
    // gets 2.
    const auto listing312 = [](const std::string& directory) {
        std::vector<TQF::IndexFileEntry> segments;
        testsupport::RewriteTqfIndex(directory, [&](TQF::IndexFileEntry& entry) {
            if (entry.resourceType == TQF::kTypeSegmentCondition) {
                segments.push_back(entry);
            }
            return true;
        });
        std::size_t next = 0;
        testsupport::RewriteTqfIndex(directory, [&](TQF::IndexFileEntry& entry) {
            if (entry.resourceType == TQF::kTypeSegmentCondition) {
                entry = segments[(next++ + 2) % segments.size()];
            }
            return true;
        });
    };
    const struct {
        const char* name;
        bool closed;
        std::function<void(const std::string&)> edit;
        // An unclosed analysis that lacks segment 1 hands out only 2 and 3. Every other case hands
        // out 1, 2, 3 in identifier order, whatever order the side file lists them in.
        std::vector<std::uint32_t> identifiers;  ///< of the segments handed out, in their order
    } cases[]{
        {"segment 1 lacking", false, lacking1, {2, 3}},
        {"segments listed 3, 1, 2", false, listing312, {1, 2, 3}},
        {"closed, segment 1 lacking in the side file", true, lacking1, {1, 2, 3}},
        {"closed, segments listed 3, 1, 2 in the side file", true, listing312, {1, 2, 3}},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        TqfAnalysisSpec spec;
        spec.segments = 3;
        spec.spectra.clear();
        // Two spectra per segment: i / 2 gives segments 0, 0, 1, 1, 2, 2, whose identifiers are
        // one higher.
        for (std::uint32_t i = 0; i < 6; ++i) {
            spec.spectra.push_back(Spectrum(1000000 * (i + 1), {}, i / 2));
        }
        // Each case gets its own directory, so one case's edits never reach the next.
        const std::string directory = m_dir.MakeDir("segments" + std::to_string(k));
        TqfAnalysisBuilder().Build(directory, spec);
        if (!cases[k].closed) {
            // Left unclosed, the analysis has only the index side file to name its segments;
            // closed ones also carry an index table.
            testsupport::AbandonTqfAcquisition(directory);
        }
        cases[k].edit(directory);
        const testsupport::QADOLogCapture log;
        const auto analysis = std::dynamic_pointer_cast<CTqfReadAcqData>(TQF::OpenReadAcqData(directory));
        ASSERT_TRUE(analysis);
        READ::SpectrumList spectra;
        ASSERT_EQ(Available::Yes, analysis->GetSpectra(spectra));
        ASSERT_EQ(6u, spectra.size());
        READ::SegmentList segments;
        ASSERT_EQ(Available::Yes, analysis->GetSegments(segments));
        // The identifier of the segment at each position, as its record carries it.
        TQF::CAnalysisReadImpl reader(directory);
        std::vector<std::uint32_t> identifiers;
        reader.GetSegmentIdentifiers(identifiers);
        EXPECT_EQ(cases[k].identifiers, identifiers);
        ASSERT_EQ(identifiers.size(), segments.size());
        for (std::uint32_t pos = 0; pos < identifiers.size(); ++pos) {
            std::uint32_t index = 0;
            TQF::READ::SegmentConditionPtr condition;
            reader.GetSegment(index, condition, pos);
            // GetSegment hands out a zero-based index, one below the identifier the segment
            // carries.
            EXPECT_EQ(identifiers[pos], index + 1);
        }
        // Spectrum i belongs to identifier i / 2 + 1; for example, spectrum 4 belongs to
        // identifier 3. When that identifier is not handed out, as for spectra 0 and 1 with
        // segment 1 lacking, the answer must be No. Otherwise the answer must be the position
        // holding that identifier.
        for (std::uint32_t i = 0; i < spectra.size(); ++i) {
            const std::uint32_t own = i / 2 + 1;
            std::int32_t position = -1;
            const bool handedOut = std::count(identifiers.begin(), identifiers.end(), own) != 0;
            ASSERT_EQ(handedOut ? Available::Yes : Available::No, spectra[i]->GetSegmentIndex(position));
            if (handedOut) {
                // This check keeps the lookup of identifiers[position] within range.
                ASSERT_LT(static_cast<std::size_t>(position), identifiers.size());
                EXPECT_EQ(own, identifiers[static_cast<std::size_t>(position)]) << "spectrum " << i + 1;
            }
        }
    }
}

TEST_F(TqfReadAcqDataTest, AppendResultsFollowTheCountAndTheRetentionTimes)
{
    struct Case {
        std::vector<std::uint64_t> ticks;
        std::int32_t result;
        bool timesValid;
    };
    // A single spectrum gives kSingleSpectrum whatever its ticks, with valid times only when the
    // ticks are not 0. For several spectra, all-zero ticks give kWithoutRetentionTimes, and any
    // nonzero tick gives kWithRetentionTimes.
    const Case cases[] = {
        {{0}, CTqfReadAcqData::kSingleSpectrum, false},
        {{4000000}, CTqfReadAcqData::kSingleSpectrum, true},
        {{0, 0, 0}, CTqfReadAcqData::kWithoutRetentionTimes, false},
        {{0, 1000000, 0}, CTqfReadAcqData::kWithRetentionTimes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks.size());
        // A directory of its own per case, apart from the fixture's.
        testsupport::TempDir dir;
        TqfAnalysisSpec spec;
        spec.spectra.clear();
        for (const auto ticks : c.ticks) {
            spec.spectra.push_back(Spectrum(ticks));
        }
        TqfAnalysisBuilder().Build(dir.Path().string(), spec);
        auto analysis = std::dynamic_pointer_cast<CTqfReadAcqData>(TQF::OpenReadAcqData(dir.Path().string()));
        READ::SpectrumList spectra;
        const auto count = static_cast<std::uint32_t>(c.ticks.size());
        // Asks for exactly as many spectra as were written, so the whole list comes back in one
        // call.
        EXPECT_EQ(c.result, analysis->AppendSpectra(spectra, count));
        ASSERT_EQ(count, spectra.size());
        double seconds = -1.0;
        EXPECT_EQ(AvailableIf(c.timesValid), spectra[0]->GetSpectrumParameter()->GetRetentionTime(seconds));
        // Nothing is missing any more.
        EXPECT_EQ(CTqfReadAcqData::kNothingToAppend, analysis->AppendSpectra(spectra, count));
        EXPECT_EQ(Available::Yes, analysis->AppendSpectra(spectra));
        EXPECT_EQ(count, spectra.size());
        READ::RetentionTimeIndex byTime;
        // The retention-time index is available only when the times are valid, just as the single
        // spectrum's time is.
        EXPECT_EQ(AvailableIf(c.timesValid), analysis->GetSpectrumByRetentionTime(byTime));
    }
}

TEST_F(TqfReadAcqDataTest, ACountBeyondTheSpectraListsWhatThereIs)
{
    // The default spec writes one spectrum.
    auto analysis = Open(TqfAnalysisSpec{});
    READ::SpectrumList spectra;
    // A count of 2 beyond the one spectrum lists what there is and reports it as a single
    // spectrum.
    EXPECT_EQ(CTqfReadAcqData::kSingleSpectrum, analysis->AppendSpectra(spectra, 2));
    EXPECT_EQ(1u, spectra.size());
    EXPECT_EQ(CTqfReadAcqData::kNothingToAppend, analysis->AppendSpectra(spectra, 2));
    // A count of 0 on a full list also answers kNothingToAppend.
    EXPECT_EQ(CTqfReadAcqData::kNothingToAppend, analysis->AppendSpectra(spectra, 0));
}

TEST_F(TqfReadAcqDataTest, EqualRetentionTimesKeepEverySpectrum)
{
    TqfAnalysisSpec spec;
    // Two spectra share 3.0 seconds, at list positions 0 and 2.
    spec.spectra = {Spectrum(3000000), Spectrum(1000000), Spectrum(3000000)};
    auto analysis = Open(spec);
    READ::RetentionTimeIndex byTime;
    EXPECT_EQ(Available::Yes, analysis->GetSpectrumByRetentionTime(byTime));
    // Both entries at 3.0 stay in the index, in list order, rather than one replacing the other.
    const auto [first, last] = byTime.equal_range(3.0);
    ASSERT_EQ(2, std::distance(first, last));
    EXPECT_EQ(0, first->second);
    EXPECT_EQ(2, std::next(first)->second);
    READ::SpectrumGuidMap byGuid;
    // The lookup by GUID answers No for this analysis.
    EXPECT_EQ(Available::No, analysis->GetSpectrumByGuid(byGuid));
}

TEST_F(TqfReadAcqDataTest, APartIsSharedWhileHeldAndBuiltAnewAfterwards)
{
    auto analysis = Open(TqfAnalysisSpec{});
    READ::SpectrumList spectra;
    ASSERT_EQ(Available::Yes, analysis->GetSpectra(spectra));
    auto first = spectra[0]->GetSpectrumParameter();
    // While a part is held, a new request returns the same object, compared here by pointer.
    EXPECT_EQ(first, spectra[0]->GetSpectrumParameter());
    EXPECT_EQ(spectra[0]->GetSpectrumRawData(), spectra[0]->GetSpectrumRawData());
    SpectrumTypeKey before;
    first->GetSpectrumKey(before);
    // With the held pointer dropped, the next request must still give a part that reads the same
    // key from the records.
    first.reset();
    // Read again from the records: the same values.
    auto second = spectra[0]->GetSpectrumParameter();
    ASSERT_TRUE(second);
    SpectrumTypeKey after;
    second->GetSpectrumKey(after);
    EXPECT_EQ(before, after);

    // Parts outlive the spectrum and the analysis that made them.
    auto line = spectra[0]->GetSpectrumReducedData();
    // The spectrum list and the analysis are both dropped before the line data is read, so the
    // part must carry what it reads from on its own.
    spectra.clear();
    analysis.reset();
    std::vector<double> intensities;
    line->GetIntensities(intensities);
    // These are the default spectrum's line intensities.
    EXPECT_EQ((std::vector<double>{5.0, 8.0}), intensities);
}

TEST_F(TqfReadAcqDataTest, APartThatRunsOutOfMemoryRaisesAndTheNextRequestMakesIt)
{
    auto analysis = Open(TqfAnalysisSpec{});
    READ::SpectrumList spectra;
    ASSERT_EQ(Available::Yes, analysis->GetSpectra(spectra));
    // Kept in a named pointer so that every round asks the same spectrum.
    const READ::IMSSpectrumPtr spectrum = spectra[0];
    const struct {
        const char* name;
        // Each part is converted to shared_ptr<const void>, so the three part types go through one
        // loop.
        std::function<std::shared_ptr<const void>()> get;
    } parts[] = {
        {"parameters", [&] { return std::shared_ptr<const void>(spectrum->GetSpectrumParameter()); }},
        {"profile", [&] { return std::shared_ptr<const void>(spectrum->GetSpectrumRawData()); }},
        {"line", [&] { return std::shared_ptr<const void>(spectrum->GetSpectrumReducedData()); }},
    };
    const testsupport::QADOLogCapture log;
    // Every allocation of the request fails in turn, the shared ownership of the part made among them: where a
    // failure waits for a lock it holds itself, the suite ends (nothing else gets it back).
    const Watchdog watchdog(std::chrono::seconds(30));
    for (const auto& part : parts) {
        // Round n makes allocation n of the request fail. The rounds go on until a request
        // finishes before its n-th allocation, which ends the loop for that part.
        for (std::size_t n = 1;; ++n) {
            SCOPED_TRACE(std::string(part.name) + ", allocation " + std::to_string(n));
            // The step is named before the failing window opens, so a hang reports the part and n.
            watchdog.Step(std::string("the request for the ") + part.name + " with allocation " + std::to_string(n) +
                          " failing");
            std::shared_ptr<const void> made;
            const auto [reached, raised] = testsupport::CallWithFailingAllocation(n, [&] { made = part.get(); });
            // Whenever the failing allocation was reached, the request must raise, and a request
            // that did not reach it must not raise.
            EXPECT_EQ(reached, raised);
            // A part is handed out exactly when nothing was raised.
            EXPECT_EQ(!raised, made != nullptr);
            made.reset();
            // After a failure, the next request must make the part: nothing is left half-built or
            // holding a lock.
            EXPECT_TRUE(part.get());
            if (!reached) {
                break;
            }
        }
    }
}

TEST_F(TqfReadAcqDataTest, SpectraWithoutSegmentAndTheMetaInformation)
{
    TqfAnalysisSpec spec;
    spec.segments = 0;
    // With no segments written, the spectrum is placed in no segment.
    spec.spectra = {Spectrum(0, {}, 0xFFFFFFFFu)};
    auto analysis = Open(spec);
    // The list starts with one null entry, so the test also sees that answering No empties it.
    READ::SegmentList segments{nullptr};
    EXPECT_EQ(Available::No, analysis->GetSegments(segments));
    EXPECT_TRUE(segments.empty());

    const auto meta = analysis->GetMetaInfo();
    ASSERT_TRUE(meta);
    std::string text;
    EXPECT_EQ(Available::Yes, meta->GetAnalysisName(text));
    EXPECT_EQ("sample analysis", text);
    EXPECT_EQ(Available::Yes, meta->GetOperatorName(text));
    EXPECT_EQ("operator", text);
    std::int32_t ticks = 0;
    // This is the ticks-per-second base the other tests divide by: 1500000 ticks give 1.5 seconds.
    EXPECT_EQ(Available::Yes, meta->GetTimeStampBase(ticks));
    EXPECT_EQ(1000000, ticks);
    EXPECT_FALSE(analysis->GetAnalysisExtension());
    EXPECT_EQ(Available::NotSupported, analysis->GetAnalysisFlag(0));
    CGuid run;
    // The run carries a GUID, while the analysis's own GUID stays nil.
    EXPECT_EQ(Available::Yes, analysis->GetRunGuid(run));
    EXPECT_FALSE(run.IsNil());
    EXPECT_TRUE(analysis->GetGuid().IsNil());
    EXPECT_TRUE(analysis->GetQuickInfo());
}

TEST_F(TqfReadAcqDataTest, ALiveAcquisitionGrowsAfterAnUpdate)
{
    TqfAnalysisSpec spec;
    spec.spectra = {Spectrum(1000000), Spectrum(2000000)};
    // Start leaves the writer open, so the analysis counts as a running acquisition until the
    // writer is dropped.
    auto writer = TqfAnalysisBuilder().Start(m_dir.Path().string(), spec);
    auto analysis = Reopen();
    EXPECT_TRUE(analysis->IsAcquisitionRunning());
    READ::SpectrumList spectra;
    ASSERT_EQ(Available::Yes, analysis->GetSpectra(spectra));
    EXPECT_EQ(2u, spectra.size());

    // A spectrum written after opening is not listed by AppendSpectra until UpdateQuickInfo has
    // read the newer state; the list stays at 2.
    TqfAnalysisBuilder::AddSpectrum(*writer, Spectrum(3000000));
    EXPECT_EQ(Available::Yes, analysis->AppendSpectra(spectra));
    EXPECT_EQ(2u, spectra.size());
    EXPECT_EQ(Available::Yes, analysis->UpdateQuickInfo());
    EXPECT_EQ(Available::Yes, analysis->AppendSpectra(spectra));
    ASSERT_EQ(3u, spectra.size());
    double seconds = 0.0;
    EXPECT_EQ(Available::Yes, spectra[2]->GetSpectrumParameter()->GetRetentionTime(seconds));
    EXPECT_EQ(3.0, seconds);
    // Dropping the writer ends the acquisition, and the open adapter sees that.
    writer.reset();
    EXPECT_FALSE(analysis->IsAcquisitionRunning());
}

// The writer refuses a spectrum without calibration and uses up its number: the list skips that number, during
// the acquisition and afterwards, and each listed spectrum reads its own records and quick-info entry.
TEST_F(TqfReadAcqDataTest, ANumberTheWriterUsedUpIsSkipped)
{
    TqfAnalysisSpec spec;
    spec.spectra = {Spectrum(1000000)};
    auto writer = TqfAnalysisBuilder().Start(m_dir.Path().string(), spec);
    auto live = Reopen();
    READ::SpectrumList spectra;
    ASSERT_EQ(Available::Yes, live->GetSpectra(spectra));
    TqfSpectrumSpec refused = Spectrum(2000000);
    // An uncalibrated spectrum makes the writer throw, while its number stays used up.
    refused.calibrated = false;
    EXPECT_THROW(TqfAnalysisBuilder::AddSpectrum(*writer, refused), CQADOBaseException);
    TqfSpectrumSpec third = Spectrum(3000000);
    // Intensities that differ from the default tell the third spectrum's records apart from the
    // first's.
    third.intensities = {7.0F, 9.0F};
    TqfAnalysisBuilder::AddSpectrum(*writer, third);
    EXPECT_EQ(Available::Yes, live->UpdateQuickInfo());
    // Asking for 3 when 2 exist lists both and reports the times as valid.
    EXPECT_EQ(CTqfReadAcqData::kWithRetentionTimes, live->AppendSpectra(spectra, 3));
    EXPECT_EQ(2u, spectra.size());
    EXPECT_EQ(CTqfReadAcqData::kNothingToAppend, live->AppendSpectra(spectra, 3));
    writer.reset();

    // The same checks run on the adapter opened during the acquisition and on one opened after the
    // writer closed.
    for (const auto& analysis : {live, Reopen()}) {
        READ::SpectrumList listed;
        ASSERT_EQ(Available::Yes, analysis->GetSpectra(listed));
        ASSERT_EQ(2u, listed.size());
        double seconds = 0.0;
        EXPECT_EQ(Available::Yes, listed[1]->GetSpectrumParameter()->GetRetentionTime(seconds));
        EXPECT_EQ(3.0, seconds);
        std::vector<double> intensities;
        listed[1]->GetSpectrumRawData()->GetIntensities(intensities);
        EXPECT_EQ((std::vector<double>{7.0, 9.0}), intensities);
        // Their places in the analysis count the number used up: recalibrations and messages go by them.
        std::uint32_t positions[2] = {9, 9};
        EXPECT_EQ(Available::Yes, listed[0]->GetPositionInAnalysis(positions[0]));
        EXPECT_EQ(Available::Yes, listed[1]->GetPositionInAnalysis(positions[1]));
        EXPECT_EQ(0u, positions[0]);
        // The positions are 0 and 2, not 0 and 1, because the refused spectrum's number still
        // counts, while the retention-time index below maps 3.0 to list position 1.
        EXPECT_EQ(2u, positions[1]);
        READ::RetentionTimeIndex byTime;
        EXPECT_EQ(Available::Yes, analysis->GetSpectrumByRetentionTime(byTime));
        EXPECT_EQ((READ::RetentionTimeIndex{{1.0, 0}, {3.0, 1}}), byTime);
    }
}

// While an acquisition writes, its quick-info side file may hold a spectrum the index read before does not name
// yet: the summary table handed out holds the rows of the listed spectra only, so nothing looks lost.
TEST_F(TqfReadAcqDataTest, ASummaryTableAheadOfTheIndexHoldsTheRowsOfTheList)
{
    TqfAnalysisSpec spec;
    spec.spectra = {Spectrum(1000000), Spectrum(2000000)};
    auto writer = TqfAnalysisBuilder().Start(m_dir.Path().string(), spec);
    auto analysis = Reopen();
    // Written after reopening and with no UpdateQuickInfo, so the side file may already hold this
    // spectrum while the index read before does not name it.
    TqfAnalysisBuilder::AddSpectrum(*writer, Spectrum(3000000));
    testsupport::QADOLogCapture log;
    READ::SpectrumList spectra;
    ASSERT_EQ(Available::Yes, analysis->GetSpectra(spectra));
    EXPECT_EQ(2u, spectra.size());
    const auto summary = analysis->GetQuickInfo();
    ASSERT_TRUE(summary);
    // Only the two listed spectra appear in the summary, so its rows and the list line up.
    EXPECT_EQ(2u, summary->GetNumberOfEntries());
    std::vector<double> times;
    summary->GetQuickInfoColumn1(times);
    EXPECT_EQ((std::vector<double>{1.0, 2.0}), times);
    std::vector<std::int32_t> parts;
    summary->GetQuickInfoColumn3(parts);
    EXPECT_EQ(2u, parts.size());
    // The unlisted third spectrum is not reported as "not converted": it is merely not yet named.
    EXPECT_EQ(0u, log.Lines().Count("not converted", kQADOLogWarning));
}

// An acquisition stopped without closing its analysis, one entry damaged in a side file: the spectrum that only
// one of the index and the quick-info table still describes is left out and named once; the others keep their own
// quick-info rows, and the summary table holds exactly the rows of the list.
TEST_F(TqfReadAcqDataTest, ASpectrumThatOnlyOneTableDescribesIsLeftOutAndNamed)
{
    struct Case {
        std::function<void(const std::string&)> damage;
        std::string warning;
    };
    const std::vector<Case> cases{
        {[](const std::string& directory) {
             // Damages the index entry of spectrum 2's condition, so only the quick-info table
             // still describes that spectrum.
             testsupport::DamageTqfIndexEntry(directory, TQF::kTypeSpectrumCondition, 2);
         },
         ": spectrum 2 in the quick-info table without an entry in the index: not converted"},
        {[](const std::string& directory) { testsupport::DamageTqfQuickInfoRecord(directory, 2); },
         ": spectrum 2 in the index without an entry in the quick-info table: not converted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        testsupport::TempDir dir;
        TqfAnalysisSpec spec;
        // Spectra 2 and 4 carry parent masses; once spectrum 2 is left out, only 300.5 can remain
        // in the precursor column.
        spec.spectra = {Spectrum(1000000), Spectrum(2000000, {612.5F}), Spectrum(3000000), Spectrum(4000000, {300.5F})};
        TqfAnalysisBuilder().Build(dir.Path().string(), spec);
        testsupport::AbandonTqfAcquisition(dir.Path().string());
        c.damage(dir.Path().string());

        testsupport::QADOLogCapture log;
        const auto analysis = std::dynamic_pointer_cast<CTqfReadAcqData>(TQF::OpenReadAcqData(dir.Path().string()));
        ASSERT_TRUE(analysis);
        // The spectra are listed twice: the second listing must give the same three spectra and
        // must not repeat the warning.
        for (int listing = 0; listing < 2; ++listing) {
            READ::SpectrumList spectra;
            ASSERT_EQ(Available::Yes, analysis->GetSpectra(spectra));
            ASSERT_EQ(3u, spectra.size());
            std::vector<double> times;
            for (const auto& spectrum : spectra) {
                double seconds = 0.0;
                EXPECT_EQ(Available::Yes, spectrum->GetSpectrumParameter()->GetRetentionTime(seconds));
                times.push_back(seconds);
            }
            EXPECT_EQ((std::vector<double>{1.0, 3.0, 4.0}), times);
        }
        // The warning starts with the directory's path and is logged once, over both listings.
        EXPECT_EQ(1u, log.Lines().Count(dir.Path().string() + c.warning, kQADOLogWarning));
        const auto summary = analysis->GetQuickInfo();
        ASSERT_TRUE(summary);
        EXPECT_EQ(3u, summary->GetNumberOfEntries());
        std::vector<double> times;
        summary->GetQuickInfoColumn1(times);
        EXPECT_EQ((std::vector<double>{1.0, 3.0, 4.0}), times);
        std::vector<std::vector<double>> precursors;
        summary->GetQuickInfoColumn13(precursors);
        // The rows follow the listed spectra 1, 3 and 4, so the precursors are empty, empty,
        // 300.5.
        EXPECT_EQ((std::vector<std::vector<double>>{{}, {}, {300.5}}), precursors);
    }
}

// An acquisition stopped inside the records of its last spectrum: the questions for the spectra left out answer
// only, however often they are asked, so that a second caller changes nothing of what is said; the reason they
// give holds the words the caller names the spectra with.
TEST_F(TqfReadAcqDataTest, TheQuestionsForTheSpectraLeftOutLogNothing)
{
    TqfAnalysisSpec spec;
    spec.spectra = {Spectrum(1000000), Spectrum(2000000), Spectrum(3000000), Spectrum(4000000)};
    const std::string directory = m_dir.Path().string();
    TqfAnalysisBuilder().Build(directory, spec);
    testsupport::AbandonTqfAcquisition(directory);
    const std::filesystem::path data = m_dir.Path() / "analysis.tqf";
    // Cutting the tail of the data file leaves the last spectrum's records incomplete.
    std::filesystem::resize_file(data, std::filesystem::file_size(data) - 200);

    testsupport::QADOLogCapture log;
    const auto analysis = Reopen();
    ASSERT_TRUE(analysis);
    READ::SpectrumList spectra;
    analysis->GetSpectra(spectra);
    // Every part of every listed spectrum is requested first, so whatever the reading finds
    // happens before the questions are asked.
    for (const auto& spectrum : spectra) {
        spectrum->GetSpectrumParameter();
        for (const std::shared_ptr<READ::IMSSpectrumData>& part :
             {std::shared_ptr<READ::IMSSpectrumData>(spectrum->GetSpectrumRawData()),
              std::shared_ptr<READ::IMSSpectrumData>(spectrum->GetSpectrumReducedData())}) {
            std::vector<double> intensities;
            if (part) {
                part->GetIntensities(intensities);
            }
        }
    }
    // Asked twice, the questions must give the same answer each time.
    for (int question = 0; question < 2; ++question) {
        std::vector<std::uint32_t> leftOut;
        EXPECT_EQ(Available::Yes, analysis->GetLeftOutSpectra(leftOut));
        // Position 3 is the fourth spectrum, counted from 0 like GetPositionInAnalysis.
        EXPECT_EQ(std::vector<std::uint32_t>{3}, leftOut);
        std::vector<READ::LeftOutSpectra> reasons;
        ASSERT_EQ(Available::Yes, analysis->GetLeftOutSpectraByReason(reasons));
        ASSERT_EQ(1u, reasons.size());
        EXPECT_EQ(directory, reasons[0].file);
        EXPECT_EQ(" in the index whose records analysis.tqf does not hold whole: not converted", reasons[0].why);
        EXPECT_EQ(std::vector<std::uint32_t>{3}, reasons[0].positions);
    }
    // Neither the reading nor the questions log anything.
    EXPECT_EQ(0u, log.Lines().Count("not converted", kQADOLogWarning));
}

// Spectra whose line records turn out to be another spectrum's where they are loaded: a caller that keeps up with
// the spectra left out is given each once (TESTING::ExpectEachSpectrumLeftOutGivenOnce).
TEST_F(TqfReadAcqDataTest, ACallerThatKeepsUpIsGivenEachSpectrumLeftOutOnce)
{
    TqfAnalysisSpec spec;
    spec.spectra = {Spectrum(1000000), Spectrum(2000000), Spectrum(3000000), Spectrum(4000000), Spectrum(5000000)};
    const std::string directory = m_dir.Path().string();
    TqfAnalysisBuilder().Build(directory, spec);
    // Without the tables of a closed analysis the index side file names the records.
    testsupport::ForgetTqfClosingTables(directory);
    testsupport::MisdirectTqfLineRecord(directory, 2, 3);
    testsupport::MisdirectTqfLineRecord(directory, 5, 1);
    const auto analysis = Reopen();
    ASSERT_TRUE(analysis);
    READ::SpectrumList spectra;
    ASSERT_EQ(Available::Yes, analysis->GetSpectra(spectra));
    ASSERT_EQ(5u, spectra.size());
    // The helper gets the analysis, the left-out positions 1 and 4 (the second and fifth spectra),
    // a check that each of them has no line data, and a way to list the spectra again.
    TESTING::ExpectEachSpectrumLeftOutGivenOnce(
        *analysis, 1, 4, [&](std::uint32_t position) { EXPECT_FALSE(spectra.at(position)->GetSpectrumReducedData()); },
        [&] { ASSERT_EQ(Available::Yes, analysis->GetSpectra(spectra)); });
}

TEST_F(TqfReadAcqDataTest, TheRegisteredOpenerOpensAnalysesByTheirFileName)
{
    TqfAnalysisBuilder().Build(m_dir.Path().string(), TqfAnalysisSpec{});
    // Registering the module lets the generic opener take a path to the analysis file itself
    // rather than its directory.
    ASSERT_TRUE(TQF::RegisterTqfModule());
    auto analysis = READ::IAcquiredData::Open(m_dir.File("analysis.tqf"));
    ASSERT_TRUE(analysis);
    READ::SpectrumList spectra;
    EXPECT_EQ(Available::Yes, analysis->GetSpectra(spectra));
    EXPECT_EQ(1u, spectra.size());
    // The default spec yields a single spectrum, and the descriptor reflects that.
    EXPECT_EQ((AnalysisDescriptor{0, 1, 0, 0}), analysis->GetAnalysisDescriptor());
}

TEST_F(TqfReadAcqDataTest, AMissingAnalysisIsAnError)
{
    testsupport::QADOLogCapture log;
    // Opening a missing path throws, and an error is logged as well.
    EXPECT_THROW(TQF::OpenReadAcqData(m_dir.File("nothing here")), std::exception);
    EXPECT_TRUE(log.Lines().Contains("", kQADOLogError));
}

TEST_F(TqfReadAcqDataTest, ASpectrumNeedsAReader)
{
    testsupport::QADOLogCapture log;
    try {
        // The spectra of a listing read through the reader of their block.
        TQF::CTqfReadSpectrumBlock block({}, 1);
        // Reached only if the constructor did not throw.
        ADD_FAILURE();
    } catch (const CQADOContentException& error) {
        // The exception carries this code and names the spectrum's constructor as its message.
        EXPECT_EQ(133, error.GetCode());
        EXPECT_EQ("CTqfReadSpectrum::CTqfReadSpectrum", error.GetMessage());
    }
}

}  // namespace

}  // namespace tqf_read_acq_data_test
