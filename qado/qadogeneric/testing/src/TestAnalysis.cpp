/*
 * Builds an in-memory analysis for tests behind the READ interfaces, from a TestAnalysisConfig and
 * a list of TestSpectrum. One immutable Model holds both and is shared by pointer with each reader
 * object: meta info, quick info, segments, spectra and their parameter, profile and line objects.
 * Those objects therefore stay usable after the analysis object is gone. The config's flavour
 * picks what is answered: the container flavour offers segments, reference calibrators, instrument
 * info and analysis parameters, the file-set flavour answers NotSupported or No for many of them
 * and has no quick info, and other flavours fall between. Config fields can make chosen calls
 * throw CQADOContentException or run a hook, so tests can exercise error paths.
 */
#include "qadotesting/TestAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>

#include "calibration/CalibratorCbxReader.h"
#include "qadodef/QADOException.h"
#include "qadodef/ParameterDefinition.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadodef/SpectrumTypeKey.h"
#include "qadotesting/LinearTestTransformator.h"

namespace KVRA::QADO::TESTING {

namespace {

using kvra::calibration::ICalibrationTransformatorPtr;

// Format ids of the two flavours the model treats apart from the others.
constexpr std::int32_t kFlavourContainer = 16;
constexpr std::int32_t kFlavourFileSet = 1;

// The data behind every reader object. Nothing changes it after CreateTestAnalysis, so it is
// shared as const.
struct Model {
    TestAnalysisConfig config;
    std::vector<TestSpectrum> spectra;

    bool IsContainer() const { return config.flavour == kFlavourContainer; }
    bool IsFileSet() const { return config.flavour == kFlavourFileSet; }
    // Quick info exists for every flavour except the file set.
    bool HasQuickInfo() const { return !IsFileSet(); }
};
using ModelPtr = std::shared_ptr<const Model>;

// Copies the value even when it is empty, so the caller's old text is always replaced.
// Availability is Yes only for non-empty text.
Available Text(std::string& out, const std::string& value)
{
    out = value;
    return AvailableIf(!value.empty());
}

// Keys are built only here, so reference calibrators, segment key lists and the keyed lookup in
// TestSegment agree on which spectra match.
SpectrumTypeKey KeyOf(const TestSpectrum& s)
{
    return SpectrumTypeKey(static_cast<std::uint32_t>(s.polarity),
                           static_cast<std::uint32_t>(s.acquisitionMode), static_cast<std::uint32_t>(s.scanMode),
                           s.MSLevel());
}

// Element-wise static_cast after resizing, so fractional intensities are truncated for the integer
// targets.
template <class T>
void Convert(const std::vector<double>& source, std::vector<T>& destination)
{
    destination.resize(source.size());
    std::transform(source.begin(), source.end(), destination.begin(), [](double v) { return static_cast<T>(v); });
}

// ---------------------------------------------------------------------------------------------------------------

class TestMetaInfo final : public READ::IAcquiredDataMetaInfo {
public:
    explicit TestMetaInfo(ModelPtr model) : m_model(std::move(model)) {}

    // Clears first, so names from an earlier call do not remain.
    Available GetParameterDefinitions(READ::ParameterNameMap& definitions) override
    {
        definitions.clear();
        for (const auto& [name, id] : Config().parameterNames) {
            definitions.emplace(name, id);
        }
        return AvailableIf(!definitions.empty());
    }
    Available GetParameterDefinitionCollection(ParameterDefinitionCollectionAllTypes& collection) override
    {
        collection.clear();
        for (const auto& [name, id] : Config().parameterNames) {
            // Every name is declared as a double parameter, whatever types the values have.
            collection.Add(MakeParameterDefinitionEntry(ParameterDefinitionRecord<double>(id, name)));
        }
        return AvailableIf(!collection.empty());
    }
    Available GetTimeStampBase(std::int32_t& ticksPerSecond) override
    {
        // -1 counts as not set.
        ticksPerSecond = Config().timeStampBase;
        return AvailableIf(ticksPerSecond != -1);
    }
    Available GetAnalysisName(std::string& name) override { return Text(name, Config().analysisName); }
    Available GetOperatorName(std::string& name) override { return Text(name, Config().operatorName); }
    Available GetAcquisitionDateTime(std::string& isoText) override
    {
        return Text(isoText, Config().acquisitionDateTime);
    }
    Available GetInstrumentId(InstrumentIdRecord& id) override
    {
        id = Config().instrumentId;
        // A zero type code counts as not set, but the record is still copied out.
        return AvailableIf(id.instrumentTypeCode != 0);
    }
    Available GetInstrumentType(std::string& type) override { return Text(type, Config().instrumentType); }
    Available GetInstrumentName(std::string& name) override { return Text(name, Config().instrumentName); }
    Available GetInstrumentClass(std::uint32_t& instrumentClass) override
    {
        // The file set sets the output to 0 and reports NotSupported. Other flavours report No for
        // a class of 0.
        if (m_model->IsFileSet()) {
            instrumentClass = 0;
            return Available::NotSupported;
        }
        instrumentClass = Config().instrumentClass;
        return AvailableIf(instrumentClass > 0);
    }
    Available GetAcquisitionSoftware(std::string& software) override
    {
        return Text(software, Config().acquisitionSoftware);
    }
    Available GetAcquisitionSoftwareVersion(std::string& version) override
    {
        return Text(version, Config().acquisitionSoftwareVersion);
    }
    Available GetMethodName(std::string& name) override { return Text(name, Config().methodName); }
    Available GetSampleName(std::string& name) override { return Text(name, Config().sampleName); }
    Available GetSampleDescription(std::string& description) override
    {
        return Text(description, Config().sampleDescription);
    }
    Available GetIonSourceType(std::int32_t& ionSourceType) override
    {
        ionSourceType = Config().ionSourceType;
        return AvailableIf(ionSourceType > 0);
    }
    Available HasReferenceCalibrators() override
    {
        // Container only: Yes when there is at least one spectrum, No for an empty list.
        return m_model->IsContainer() ? AvailableIf(!m_model->spectra.empty()) : Available::NotSupported;
    }
    Available GetReferenceCalibrators(READ::ReferenceCalibratorMap& calibrators) override
    {
        if (!m_model->IsContainer()) {
            calibrators.clear();
            return Available::NotSupported;
        }
        // One transformator for each spectrum, from its own coefficients, keyed as in KeyOf.
        calibrators.clear();
        for (const TestSpectrum& s : m_model->spectra) {
            calibrators.emplace(KeyOf(s), LinearTestTransformator::Create(s.calibrationA, s.calibrationB));
        }
        return AvailableIf(!calibrators.empty());
    }

private:
    const TestAnalysisConfig& Config() const { return m_model->config; }
    ModelPtr m_model;
};

// Plain copies of config fields. GetInstrumentInfo creates this only for the container.
class TestInstrumentInfo final : public READ::IInstrumentInfo {
public:
    explicit TestInstrumentInfo(ModelPtr model) : m_model(std::move(model)) {}
    void GetInstrumentText1(std::string& text) override { text = m_model->config.instrumentText1; }
    void GetInstrumentText2(std::string& text) override { text = m_model->config.instrumentText2; }
    void GetInstrumentText3(std::string& text) override { text = m_model->config.instrumentText3; }
    void GetInstrumentValue1(std::int32_t& value) override { value = m_model->config.instrumentValue1; }
    void GetInstrumentValue2(std::int32_t& value) override { value = m_model->config.instrumentValue2; }

private:
    ModelPtr m_model;
};

// Clears, then adds each id/value pair in the given order. Availability is Yes only when something
// was added.
template <class T, class Pairs>
Available Fill(ParameterValueCollectionEx<T>& out, const Pairs& pairs)
{
    out.clear();
    for (const auto& [id, value] : pairs) {
        out.Add(id, value);
    }
    return AvailableIf(!out.empty());
}

// Typed getters over one set of values; `Values` gives the set (nullptr: none).
template <class Base>
class ParameterValuesFrom : public Base {
public:
    using Base::GetParameterValues;
    // The six untyped-key overloads read the set that Values names. The using line keeps the
    // base's other overloads visible beside these.
    Available GetParameterValues(ParameterValuesVecString& out) override { return Fill(out, Set().vecString); }
    Available GetParameterValues(ParameterValuesVecReal64& out) override { return Fill(out, Set().vecReal64); }
    Available GetParameterValues(ParameterValuesVecInt32& out) override { return Fill(out, Set().vecInt32); }
    Available GetParameterValues(ParameterValuesString& out) override { return Fill(out, Set().string); }
    Available GetParameterValues(ParameterValuesReal64& out) override { return Fill(out, Set().real64); }
    Available GetParameterValues(ParameterValuesInt32& out) override { return Fill(out, Set().int32); }

protected:
    virtual const TestParameterValues* Values() const = 0;

private:
    // A null Values is replaced by a static empty set, so Fill clears the output and reports No
    // instead of dereferencing null.
    const TestParameterValues& Set() const
    {
        static const TestParameterValues none;
        const TestParameterValues* values = Values();
        return values == nullptr ? none : *values;
    }
};

class TestAcquiredDataParameter final : public ParameterValuesFrom<READ::IAcquiredDataParameter> {
public:
    explicit TestAcquiredDataParameter(ModelPtr model) : m_model(std::move(model)) {}

private:
    // Analysis-wide values come from config.analysisParameters. GetAcquiredDataParameter creates
    // this only for the container.
    const TestParameterValues* Values() const override { return &m_model->config.analysisParameters; }
    ModelPtr m_model;
};

class TestSegment final : public ParameterValuesFrom<READ::ISegment> {
public:
    using ParameterValuesFrom<READ::ISegment>::GetParameterValues;

    TestSegment(ModelPtr model, std::int32_t index) : m_model(std::move(model)), m_index(index) {}

    // A std::set drops duplicates and sorts, so spectra sharing a key yield one key, in the key's
    // order. A segment index with no spectra gives No.
    Available GetSpectrumTypeKeys(std::vector<SpectrumTypeKey>& keys) override
    {
        std::set<SpectrumTypeKey> distinct;
        for (const TestSpectrum& s : m_model->spectra) {
            if (s.segmentIndex == m_index) {
                distinct.insert(KeyOf(s));
            }
        }
        keys.assign(distinct.begin(), distinct.end());
        return AvailableIf(!keys.empty());
    }
    // The keyed overloads read the parameters of the spectrum that For finds for this segment and
    // key.
    Available GetParameterValues(ParameterValuesVecString& out, const SpectrumTypeKey& key) override
    {
        return Fill(out, For(key).vecString);
    }
    Available GetParameterValues(ParameterValuesVecReal64& out, const SpectrumTypeKey& key) override
    {
        return Fill(out, For(key).vecReal64);
    }
    Available GetParameterValues(ParameterValuesVecInt32& out, const SpectrumTypeKey& key) override
    {
        return Fill(out, For(key).vecInt32);
    }
    Available GetParameterValues(ParameterValuesString& out, const SpectrumTypeKey& key) override
    {
        return Fill(out, For(key).string);
    }
    Available GetParameterValues(ParameterValuesReal64& out, const SpectrumTypeKey& key) override
    {
        return Fill(out, For(key).real64);
    }
    Available GetParameterValues(ParameterValuesInt32& out, const SpectrumTypeKey& key) override
    {
        return Fill(out, For(key).int32);
    }

private:
    // Segment-wide values: none.
    const TestParameterValues* Values() const override { return nullptr; }

    // The first spectrum in model order with this segment and key wins. Example: two spectra in
    // segment 0 with equal keys give the earlier one's values. No match gives a static empty set,
    // so Fill reports No.
    const TestParameterValues& For(const SpectrumTypeKey& key) const
    {
        static const TestParameterValues none;
        for (const TestSpectrum& s : m_model->spectra) {
            if (s.segmentIndex == m_index && KeyOf(s) == key) {
                return s.parameters;
            }
        }
        return none;
    }

    ModelPtr m_model;
    std::int32_t m_index;
};

class TestSpectrumParameter final : public ParameterValuesFrom<READ::IMSSpectrumParameter> {
public:
    TestSpectrumParameter(ModelPtr model, std::size_t index) : m_model(std::move(model)), m_index(index) {}

    // A new transformator from the spectrum's coefficients on each call, always Yes.
    Available GetCalibration(ICalibrationTransformatorPtr& calibration) override
    {
        calibration = LinearTestTransformator::Create(Spectrum().calibrationA, Spectrum().calibrationB);
        return Available::Yes;
    }
    Available GetParentMasses(std::vector<double>& parentMasses) override
    {
        // The configured failure throws before the output is touched. HasQuickInfoColumn13 reports
        // No under the same setting, so quick info does not offer what this call refuses.
        if (const std::int32_t code = m_model->config.failParentMassesWithCode; code != 0) {
            throw CQADOContentException(code, "testanalysis", __LINE__, "test parent masses failure");
        }
        parentMasses = Spectrum().parentMasses;
        return AvailableIf(!parentMasses.empty());
    }
    Available GetRetentionTime(double& seconds) override
    {
        seconds = Spectrum().retentionTime;
        return Available::Yes;
    }
    Available GetSpectrumGuid(CGuid& guid) override
    {
        guid = Spectrum().guid;
        return AvailableIf(!guid.IsNil());
    }
    Available GetPolarity(std::int32_t& polarity) override { return Mode(polarity, Spectrum().polarity); }
    Available GetScanMode(std::int32_t& scanMode) override { return Mode(scanMode, Spectrum().scanMode); }
    Available GetAcquisitionMode(std::int32_t& acquisitionMode) override
    {
        return Mode(acquisitionMode, Spectrum().acquisitionMode);
    }
    // Outside the container the key is all 255 with level -1 and the answer is No. In the
    // container it is Yes only when polarity, acquisition mode and scan mode are all set, meaning
    // not 255.
    Available GetSpectrumKey(SpectrumTypeKey& key) override
    {
        if (!m_model->IsContainer()) {
            key = SpectrumTypeKey(255, 255, 255, -1);
            return Available::No;
        }
        key = KeyOf(Spectrum());
        return AvailableIf(key.polarity != 255 && key.acquisitionMode != 255 && key.scanMode != 255);
    }
    Available GetSpectrumValues(std::int32_t, std::vector<double>&) override { return NotOffered(); }
    Available GetSpectrumValues(std::int32_t, double&) override { return NotOffered(); }
    Available GetSpectrumValues(std::int32_t, std::int32_t&) override { return NotOffered(); }

private:
    // 255 counts as not set, but the value is still copied out.
    static Available Mode(std::int32_t& out, std::int32_t value)
    {
        out = value;
        return AvailableIf(value != 255);
    }
    // The file set reports NotSupported, every other flavour No.
    Available NotOffered() const { return m_model->IsFileSet() ? Available::NotSupported : Available::No; }
    // The index is not checked here. Objects get it from TestSpectrumObject, which is created only
    // for indices below the spectrum count.
    const TestSpectrum& Spectrum() const { return m_model->spectra[m_index]; }
    const TestParameterValues* Values() const override { return &Spectrum().parameters; }

    ModelPtr m_model;
    std::size_t m_index;
};

// Shared by the profile and line objects. m_line picks which pair of position and intensity
// vectors is read, and the failure check runs before each read.
template <class Base>
class TestPointData : public Base {
public:
    TestPointData(ModelPtr model, std::size_t index, bool line) : m_model(std::move(model)), m_index(index), m_line(line)
    {
    }

    std::int32_t GetDataType() override { return m_model->config.dataType; }
    void GetIntensities(std::vector<double>& intensities) override { intensities = Intensities(); }
    void GetIntensities(std::vector<float>& intensities) override { Convert(Intensities(), intensities); }
    void GetIntensities(std::vector<std::uint32_t>& intensities) override { Convert(Intensities(), intensities); }
    void GetIntensities(std::vector<std::int32_t>& intensities) override { Convert(Intensities(), intensities); }
    // The index is checked against config.uncalibratedSpectra after the failure check, so a
    // configured failure takes precedence over the calibration error.
    void GetMasses(std::vector<double>& masses) override
    {
        CheckFailure();
        const std::vector<std::uint32_t>& uncalibrated = m_model->config.uncalibratedSpectra;
        if (std::find(uncalibrated.begin(), uncalibrated.end(), m_index) != uncalibrated.end()) {
            throw std::logic_error(
                "complex valued solution in computation due to invalid calibration constants/value range");
        }
        // Into the caller's vector, so a caller that keeps it between spectra allocates nothing.
        const TestSpectrum& spectrum = Spectrum();
        // A temporary transformator with the spectrum's coefficients writes into the caller's
        // vector, resizing it to the position count. Example: a = 100, b = 0.5 maps position 4.25
        // to 102.125.
        LinearTestTransformator(spectrum.calibrationA, spectrum.calibrationB).DIndexToMass(Positions(), masses);
    }
    void GetIndexPositions(std::vector<double>& positions) override { positions = Positions(); }
    // An empty spectrum reports 0 for both bounds.
    void GetIntensityRange(double& minimum, double& maximum) override
    {
        const std::vector<double>& values = Intensities();
        minimum = values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
        maximum = values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    }

protected:
    const TestSpectrum& Spectrum() const { return m_model->spectra[m_index]; }
    bool IsFileSet() const { return m_model->IsFileSet(); }

private:
    // Runs the hook, then throws for each index at or after failPointDataFrom. Example:
    // failPointDataFrom 2 lets spectra 0 and 1 through and fails from 2 on. Intensities and
    // Positions each run it, so GetMasses reports its index to the hook twice.
    void CheckFailure() const
    {
        if (m_model->config.onPointData) {
            m_model->config.onPointData(static_cast<std::uint32_t>(m_index));
        }
        if (const std::int32_t code = m_model->config.failPointDataWithCode;
            code != 0 && m_index >= m_model->config.failPointDataFrom) {
            throw CQADOContentException(code, "testanalysis", __LINE__, "test point data failure");
        }
    }
    const std::vector<double>& Intensities() const
    {
        CheckFailure();
        return m_line ? Spectrum().lineIntensities : Spectrum().profileIntensities;
    }
    const std::vector<double>& Positions() const
    {
        CheckFailure();
        return m_line ? Spectrum().lineIndexPositions : Spectrum().profileIndexPositions;
    }

    ModelPtr m_model;
    std::size_t m_index;
    bool m_line;
};

class TestProfileData final : public TestPointData<READ::IMSSpectrumRawData> {
public:
    TestProfileData(ModelPtr model, std::size_t index) : TestPointData(std::move(model), index, false) {}
    // The file set answers NotSupported and leaves flag untouched. Other flavours give 1.
    Available GetRawDataFlag(std::int32_t& flag) override
    {
        if (IsFileSet()) {
            return Available::NotSupported;
        }
        flag = 1;
        return Available::Yes;
    }
};

class TestLineData final : public TestPointData<READ::IMSSpectrumReducedData> {
public:
    TestLineData(ModelPtr model, std::size_t index) : TestPointData(std::move(model), index, true) {}
    Available GetPeakType(std::int32_t& peakType) override
    {
        peakType = 1;
        return Available::Yes;
    }
    // One value of 1.5 for each line position, so the count matches the line data.
    Available GetPeakValues1(std::vector<double>& values) override
    {
        values.assign(Spectrum().lineIndexPositions.size(), 1.5);
        return AvailableIf(!values.empty());
    }
    Available GetPeakValues2(std::vector<double>& values) override { return Empty(values); }
    Available GetPeakValues3(std::vector<double>& values) override { return Empty(values); }
    Available GetPeakValues4(std::vector<double>& values) override { return Empty(values); }
    // Reports the first and last line position. Empty line data gives No and leaves both outputs
    // untouched.
    Available GetPeakWidths(double& first, double& second) override
    {
        const std::vector<double>& positions = Spectrum().lineIndexPositions;
        if (positions.empty()) {
            return Available::No;
        }
        first = positions.front();
        second = positions.back();
        return Available::Yes;
    }

private:
    // Clears the output so a reused vector does not keep old values.
    static Available Empty(std::vector<double>& values)
    {
        values.clear();
        return Available::No;
    }
};

// Hands out a new parameter, profile or line object on each call, each holding the model and this
// index.
class TestSpectrumObject final : public READ::IMSSpectrum {
public:
    TestSpectrumObject(ModelPtr model, std::size_t index) : m_model(std::move(model)), m_index(index) {}

    // The file set answers NotSupported and other flavours besides the container answer No, both
    // leaving the output untouched.
    Available GetSegmentIndex(std::int32_t& segmentIndex) override
    {
        if (m_model->IsFileSet()) {
            return Available::NotSupported;
        }
        if (!m_model->IsContainer()) {
            return Available::No;
        }
        segmentIndex = m_model->spectra[m_index].segmentIndex;
        return Available::Yes;
    }
    READ::IMSSpectrumParameterPtr GetSpectrumParameter() override
    {
        return std::make_shared<TestSpectrumParameter>(m_model, m_index);
    }
    // An empty pointer when the spectrum has no profile data. Line data follows the same rule.
    READ::IMSSpectrumRawDataPtr GetSpectrumRawData() override
    {
        if (!m_model->spectra[m_index].hasProfile) {
            return {};
        }
        return std::make_shared<TestProfileData>(m_model, m_index);
    }
    READ::IMSSpectrumReducedDataPtr GetSpectrumReducedData() override
    {
        if (!m_model->spectra[m_index].hasLine) {
            return {};
        }
        return std::make_shared<TestLineData>(m_model, m_index);
    }

private:
    ModelPtr m_model;
    std::size_t m_index;
};

// ---------------------------------------------------------------------------------------------------------------

class TestQuickInfo final : public READ::IQuickInfo {
public:
    // Each column has one entry per spectrum, in model order. Its availability depends on the
    // flavour or the data, and the getters fill the column either way, except column 3 outside the
    // container and column 14.
    explicit TestQuickInfo(ModelPtr model) : m_model(std::move(model)) {}

    // Only the container reports Yes. The data is fixed, so nothing is reloaded.
    Available Refresh() override { return m_model->IsContainer() ? Available::Yes : Available::No; }
    std::uint32_t GetNumberOfEntries() override { return static_cast<std::uint32_t>(Spectra().size()); }

    Available HasQuickInfoColumn1() override { return Available::Yes; }
    void GetQuickInfoColumn1(std::vector<double>& column) override
    {
        Column(column, [](const TestSpectrum& s) { return s.retentionTime; });
    }
    Available HasQuickInfoColumn2() override { return ContainerOnly(); }
    void GetQuickInfoColumn2(std::vector<std::int32_t>& column) override
    {
        Column(column, [](const TestSpectrum& s) { return s.segmentIndex; });
    }
    Available HasQuickInfoColumn3() override
    {
        return m_model->IsContainer() ? Available::Yes : Available::NotSupported;
    }
    void GetQuickInfoColumn3(std::vector<std::int32_t>& column) override
    {
        if (!m_model->IsContainer()) {
            return;
        }
        // A bit mask: 1 for profile, 2 for line. Example: a spectrum with both gives 3.
        Column(column, [](const TestSpectrum& s) { return (s.hasProfile ? 1 : 0) | (s.hasLine ? 2 : 0); });
    }
    Available HasQuickInfoColumn4() override { return Available::Yes; }
    void GetQuickInfoColumn4(std::vector<READ::DoublePair>& column) override
    {
        // First and last position, taken from line data when the spectrum has it and otherwise
        // from profile data. Empty data gives (0, 0).
        Column(column, [](const TestSpectrum& s) { return PositionRange(s); });
    }
    Available HasQuickInfoColumn5() override { return Available::Yes; }
    void GetQuickInfoColumn5(std::vector<READ::DoublePair>& column) override
    {
        // The position range converted with the spectrum's calibration. Example: a = 100, b = 0.5
        // and line positions 0.25 to 6.25 give 100.125 to 103.125. MassesOf returns one mass per
        // position, so indices 0 and 1 exist.
        Column(column, [](const TestSpectrum& s) {
            const READ::DoublePair range = PositionRange(s);
            const std::vector<double> masses = s.MassesOf({range.first, range.second});
            return READ::DoublePair(masses[0], masses[1]);
        });
    }
    Available HasQuickInfoColumn6() override { return Available::Yes; }
    void GetQuickInfoColumn6(std::vector<double>& column) override
    {
        // The first intensity, the maximum in column 7 and the sum in column 8, all from the same
        // data Values picks. Empty data gives 0.
        Column(column, [](const TestSpectrum& s) { return Values(s).empty() ? 0.0 : Values(s).front(); });
    }
    Available HasQuickInfoColumn7() override { return Available::Yes; }
    void GetQuickInfoColumn7(std::vector<double>& column) override
    {
        Column(column, [](const TestSpectrum& s) {
            return Values(s).empty() ? 0.0 : *std::max_element(Values(s).begin(), Values(s).end());
        });
    }
    Available HasQuickInfoColumn8() override { return Available::Yes; }
    void GetQuickInfoColumn8(std::vector<double>& column) override
    {
        Column(column, [](const TestSpectrum& s) { return std::accumulate(Values(s).begin(), Values(s).end(), 0.0); });
    }
    Available HasQuickInfoColumn9() override { return Available::Yes; }
    void GetQuickInfoColumn9(std::vector<std::int32_t>& column) override
    {
        Column(column, [](const TestSpectrum& s) { return s.polarity; });
    }
    Available HasQuickInfoColumn10() override { return Available::Yes; }
    void GetQuickInfoColumn10(std::vector<std::int32_t>& column) override
    {
        Column(column, [](const TestSpectrum& s) { return s.scanMode; });
    }
    Available HasQuickInfoColumn11() override
    {
        // Yes only when at least one spectrum has a nonzero value, so a config that never sets it
        // hides the column.
        const bool any = std::any_of(Spectra().begin(), Spectra().end(),
                                     [](const TestSpectrum& s) { return s.column11Value != 0.0; });
        return AvailableIf(any);
    }
    void GetQuickInfoColumn11(std::vector<double>& column) override
    {
        Column(column, [](const TestSpectrum& s) { return s.column11Value; });
    }
    Available HasQuickInfoColumn12() override { return Available::Yes; }
    void GetQuickInfoColumn12(std::vector<std::int32_t>& column) override
    {
        Column(column, [](const TestSpectrum& s) { return s.MSLevel(); });
    }
    Available HasQuickInfoColumn13() override
    {
        // Mirrors the throw in TestSpectrumParameter::GetParentMasses.
        if (m_model->config.failParentMassesWithCode != 0) {
            return Available::No;
        }
        const bool any = std::any_of(Spectra().begin(), Spectra().end(),
                                     [](const TestSpectrum& s) { return !s.parentMasses.empty(); });
        return AvailableIf(any);
    }
    void GetQuickInfoColumn13(std::vector<std::vector<double>>& column) override
    {
        Column(column, [](const TestSpectrum& s) { return s.parentMasses; });
    }
    // Not offered, and the getter leaves the column untouched.
    Available HasQuickInfoColumn14() override { return Available::NotSupported; }
    void GetQuickInfoColumn14(std::vector<READ::UInt32Pair>& /*column*/) override {}

    Available HasEnhancedMSMSData() override
    {
        const bool any =
            std::any_of(Spectra().begin(), Spectra().end(), [](const TestSpectrum& s) { return s.hasEnhancedMSMS; });
        return AvailableIf(any);
    }
    // An index at or past the spectrum count throws from Record. A spectrum without an enhanced
    // record gives No and leaves all three outputs untouched.
    Available GetEnhancedMSMSData(std::int32_t& recordIndex, READ::Int32Pair& secondPair, READ::Int32Pair& firstPair,
                                  std::uint32_t spectrumIndex) override
    {
        const TestEnhancedMSMS* record = Record(spectrumIndex);
        if (record == nullptr) {
            return Available::No;
        }
        recordIndex = record->recordIndex;
        secondPair = record->secondPair;
        firstPair = record->firstPair;
        return Available::Yes;
    }
    Available GetEnhancedMSMSList1(std::vector<std::int32_t>& out, std::uint32_t i) override
    {
        return Field(out, i, &TestEnhancedMSMS::numbers1);
    }
    Available GetEnhancedMSMSList2(std::vector<std::vector<float>>& out, std::uint32_t i) override
    {
        return Field(out, i, &TestEnhancedMSMS::values1);
    }
    Available GetEnhancedMSMSList3(std::vector<std::int32_t>& out, std::uint32_t i) override
    {
        return Field(out, i, &TestEnhancedMSMS::numbers2);
    }
    Available GetEnhancedMSMSList4(std::vector<std::vector<float>>& out, std::uint32_t i) override
    {
        return Field(out, i, &TestEnhancedMSMS::values2);
    }
    Available GetEnhancedMSMSList5(std::vector<std::int32_t>& out, std::uint32_t i) override
    {
        return Field(out, i, &TestEnhancedMSMS::numbers3);
    }
    Available GetEnhancedMSMSList6(std::vector<std::vector<float>>& out, std::uint32_t i) override
    {
        return Field(out, i, &TestEnhancedMSMS::values3);
    }
    Available GetEnhancedMSMSTuples(std::vector<READ::FloatPair>& out, std::uint32_t i) override
    {
        return Field(out, i, &TestEnhancedMSMS::tuples);
    }

    Available GetQuickInfoExtra(std::int32_t) override { return NotOffered(); }
    Available GetQuickInfoExtra(std::vector<double>&, std::int32_t, std::uint32_t) override { return NotOffered(); }
    Available GetQuickInfoExtra(double&, std::int32_t, std::uint32_t) override { return NotOffered(); }
    Available GetQuickInfoExtra(std::int32_t&, std::int32_t, std::uint32_t) override { return NotOffered(); }

private:
    const std::vector<TestSpectrum>& Spectra() const { return m_model->spectra; }
    Available ContainerOnly() const { return m_model->IsContainer() ? Available::Yes : Available::No; }
    // The container reports No and the other flavours that have quick info report NotSupported.
    Available NotOffered() const { return m_model->IsContainer() ? Available::No : Available::NotSupported; }

    // Line intensities take precedence when the spectrum has them, matching PositionRange.
    static const std::vector<double>& Values(const TestSpectrum& s)
    {
        return s.hasLine ? s.lineIntensities : s.profileIntensities;
    }
    static READ::DoublePair PositionRange(const TestSpectrum& s)
    {
        const std::vector<double>& positions = s.hasLine ? s.lineIndexPositions : s.profileIndexPositions;
        return positions.empty() ? READ::DoublePair(0.0, 0.0) : READ::DoublePair(positions.front(), positions.back());
    }

    // Clears first, then appends one value per spectrum, so the column length always equals
    // GetNumberOfEntries.
    template <class T, class Fn>
    void Column(std::vector<T>& column, Fn fn) const
    {
        column.clear();
        for (const TestSpectrum& s : Spectra()) {
            column.push_back(fn(s));
        }
    }

    // Range check first, with a message giving the index and the count. Then a null pointer for a
    // spectrum without an enhanced record.
    const TestEnhancedMSMS* Record(std::uint32_t spectrumIndex) const
    {
        if (spectrumIndex >= Spectra().size()) {
            throw CQADOInvalidIndexException(32, "testanalysis", __LINE__,
                                             "invalid quick info index : " + std::to_string(spectrumIndex) +
                                                 " , maximum number of entries : " + std::to_string(Spectra().size()));
        }
        const TestSpectrum& s = Spectra()[spectrumIndex];
        return s.hasEnhancedMSMS ? &s.enhancedMSMS : nullptr;
    }

    // The pointer to member picks which list of the record is copied, so every list getter shares
    // the same index and availability rules.
    template <class T>
    Available Field(T& out, std::uint32_t spectrumIndex, T TestEnhancedMSMS::*member) const
    {
        const TestEnhancedMSMS* record = Record(spectrumIndex);
        if (record == nullptr) {
            return Available::No;
        }
        out = record->*member;
        return Available::Yes;
    }

    ModelPtr m_model;
};

// ---------------------------------------------------------------------------------------------------------------

class TestAcquiredData final : public READ::IAcquiredData {
public:
    explicit TestAcquiredData(ModelPtr model) : m_model(std::move(model)) {}

    CGuid GetGuid() override { return {}; }
    Available GetAnalysisFlag(std::int32_t) override { return Available::NotSupported; }
    // Only the container has a run guid. Other flavours answer No and leave the output untouched.
    Available GetRunGuid(CGuid& runGuid) override
    {
        if (!m_model->IsContainer()) {
            return Available::No;
        }
        runGuid = CGuid(0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8});
        return Available::Yes;
    }
    bool IsAcquisitionRunning() override { return false; }
    // Yes for every flavour that has quick info, without changing anything.
    Available UpdateQuickInfo() override { return AvailableIf(m_model->HasQuickInfo()); }
    READ::IAcquiredDataMetaInfoPtr GetMetaInfo() override { return std::make_shared<TestMetaInfo>(m_model); }
    READ::IInstrumentInfoPtr GetInstrumentInfo() override
    {
        // Flavours other than the container get an empty pointer.
        return m_model->IsContainer() ? std::make_shared<TestInstrumentInfo>(m_model) : nullptr;
    }
    READ::IAcquiredDataParameterPtr GetAcquiredDataParameter() override
    {
        return m_model->IsContainer() ? std::make_shared<TestAcquiredDataParameter>(m_model) : nullptr;
    }
    READ::IQuickInfoPtr GetQuickInfo() override
    {
        return m_model->HasQuickInfo() ? std::make_shared<TestQuickInfo>(m_model) : nullptr;
    }
    READ::IAnalysisExtensionPtr GetAnalysisExtension() override { return {}; }
    // The segment count is the largest segment index plus one. Example: spectra in segments 0 and
    // 2 give three segments, and segment 1 lists no keys. The list is cleared even when the answer
    // is NotSupported or No.
    Available GetSegments(READ::SegmentList& segments) override
    {
        segments.clear();
        if (m_model->IsFileSet()) {
            return Available::NotSupported;
        }
        if (!m_model->IsContainer()) {
            return Available::No;
        }
        std::int32_t count = 0;
        for (const TestSpectrum& s : m_model->spectra) {
            count = std::max(count, s.segmentIndex + 1);
        }
        for (std::int32_t i = 0; i < count; ++i) {
            segments.push_back(std::make_shared<TestSegment>(m_model, i));
        }
        return AvailableIf(!segments.empty());
    }
    Available GetSegmentsEx(READ::SegmentList& segments) override
    {
        // Outside the container this answers No without clearing the list, unlike GetSegments,
        // which gives the file set NotSupported.
        return m_model->IsContainer() ? GetSegments(segments) : Available::No;
    }
    // Every flavour gets one object per spectrum, by index.
    Available GetSpectra(READ::SpectrumList& spectra) override
    {
        spectra.clear();
        for (std::size_t i = 0; i < m_model->spectra.size(); ++i) {
            spectra.push_back(std::make_shared<TestSpectrumObject>(m_model, i));
        }
        return AvailableIf(!spectra.empty());
    }
    Available GetSpectraEx(READ::SpectrumList& spectra) override { return GetSpectra(spectra); }
    // Adds only the spectra beyond the current list length. Example: a list of 3 against 5 spectra
    // gains indices 3 and 4, and a list already as long adds nothing but still gets Yes. Outside
    // the container the list is left as it is.
    Available AppendSpectra(READ::SpectrumList& spectra) override
    {
        if (!m_model->IsContainer()) {
            return Available::No;
        }
        for (std::size_t i = spectra.size(); i < m_model->spectra.size(); ++i) {
            spectra.push_back(std::make_shared<TestSpectrumObject>(m_model, i));
        }
        return Available::Yes;
    }
    Available GetSpectrumByRetentionTime(READ::RetentionTimeIndex& index) override
    {
        index.clear();
        // The file set answers No. Other flavours map each retention time to the spectrum index.
        if (m_model->IsFileSet()) {
            return Available::No;
        }
        for (std::size_t i = 0; i < m_model->spectra.size(); ++i) {
            index.emplace(m_model->spectra[i].retentionTime, static_cast<std::int32_t>(i));
        }
        return AvailableIf(!index.empty());
    }
    Available GetSpectrumByGuid(READ::SpectrumGuidMap& spectra) override
    {
        spectra.clear();
        for (std::size_t i = 0; i < m_model->spectra.size(); ++i) {
            // Spectra with a nil guid are left out of the map.
            if (!m_model->spectra[i].guid.IsNil()) {
                spectra.emplace(m_model->spectra[i].guid, std::make_shared<TestSpectrumObject>(m_model, i));
            }
        }
        return AvailableIf(!spectra.empty());
    }
    AnalysisDescriptor GetAnalysisDescriptor() override
    {
        // Depends only on whether there is more than one spectrum and on whether the flavour is
        // the file set.
        return {0, m_model->spectra.size() > 1 ? 2 : 1, m_model->IsFileSet() ? 7 : 0, 0};
    }
    Available GetLeftOutSpectraByReason(std::vector<READ::LeftOutSpectra>& reasons) override
    {
        // The configured failure throws. Otherwise the base class answers.
        if (const std::int32_t code = m_model->config.failLeftOutQuestionWithCode; code != 0) {
            throw CQADOContentException(code, "testanalysis", __LINE__, "test left-out question failure");
        }
        return READ::IAcquiredData::GetLeftOutSpectraByReason(reasons);
    }

private:
    ModelPtr m_model;
};

// Reads parentMasses.front(), so it needs at least one parent mass. BuildTestSpectra calls it only
// for levels above 1, which have level - 1 masses. The first pair holds the spectrum index and the
// parent-mass count.
TestEnhancedMSMS MakeEnhancedRecord(std::int32_t spectrumIndex, const std::vector<double>& parentMasses)
{
    TestEnhancedMSMS record;
    record.recordIndex = spectrumIndex;
    record.firstPair = {spectrumIndex, static_cast<std::int32_t>(parentMasses.size())};
    record.secondPair = {0, spectrumIndex};
    record.numbers1 = {1};
    record.values1 = {{static_cast<float>(parentMasses.front())}};
    record.numbers2 = {128};
    record.values2 = {{1.0F}};
    record.numbers3 = {0};
    record.values3 = {{}};
    record.tuples = {{static_cast<float>(parentMasses.front()), 1.0F}};
    return record;
}

}  // namespace

// Same calibration as TestPointData::GetMasses, so expected masses in tests match what the reader
// returns. The result has one mass per position.
std::vector<double> TestSpectrum::MassesOf(const std::vector<double>& positions) const
{
    std::vector<double> masses;
    LinearTestTransformator(calibrationA, calibrationB).DIndexToMass(positions, masses);
    return masses;
}

std::shared_ptr<kvra::io::CalibratorCbxReader> CreateTestRecalibration(double a, double b)
{
    // Every spectrum number of a test analysis gets the recalibration, as a lock-mass file in use would give it.
    constexpr std::size_t kSpectrumNumbers = 4096;
    auto reader = std::make_shared<kvra::io::CalibratorCbxReader>();
    // All entries are copies of one shared pointer, so they refer to the same transformator
    // object.
    reader->openWith(nullptr, std::vector<ICalibrationTransformatorPtr>(kSpectrumNumbers, LinearTestTransformator::Create(a, b)),
                     true);
    return reader;
}

// Spectrum s gets guid first field s + 1, retention time first + step * s, and the MS level
// levels[s % count], so a list of levels repeats over the spectra. Profile point i sits at
// position i with intensity 10(s + 1) + i. Line point i sits at 2i + 0.25 with intensity 100(s +
// 1) + 2i. Example: s = 0, i = 2 gives profile (2, 12) and line (4.25, 104).
std::vector<TestSpectrum> BuildTestSpectra(const TestAnalysisConfig& config)
{
    std::vector<TestSpectrum> spectra;
    spectra.reserve(config.spectrumCount);
    // An empty level list makes every spectrum MS level 1.
    const std::vector<std::int32_t> levels = config.msLevels.empty() ? std::vector<std::int32_t>{1} : config.msLevels;
    // Line gives only line data, Profile only profile data, and any other kind both.
    const bool profile = config.dataKind != TestDataKind::Line;
    const bool line = config.dataKind != TestDataKind::Profile;
    for (std::uint32_t s = 0; s < config.spectrumCount; ++s) {
        TestSpectrum spectrum;
        spectrum.guid = CGuid(s + 1, 0x1000, 0x2000, {0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(s & 0xFF)});
        spectrum.retentionTime = config.firstRetentionTime + config.retentionTimeStep * s;
        // Every built spectrum is in segment 0. Other segments need hand-built spectra.
        spectrum.segmentIndex = 0;
        spectrum.polarity = config.polarity;
        spectrum.scanMode = config.scanMode;
        spectrum.acquisitionMode = config.acquisitionMode;
        // Levels below 1 count as 1. Level n gets n - 1 parent masses 400 + 10s, then 100 lower
        // each. Example: s = 1 at level 3 gives 410 and 310.
        const std::int32_t level = std::max(1, levels[s % levels.size()]);
        for (std::int32_t p = 1; p < level; ++p) {
            spectrum.parentMasses.push_back(400.0 + 10.0 * s - 100.0 * (p - 1));
        }
        spectrum.calibrationA = config.calibrationA;
        spectrum.calibrationB = config.calibrationB;
        spectrum.hasProfile = profile;
        spectrum.hasLine = line;
        for (std::uint32_t i = 0; i < config.pointsPerSpectrum; ++i) {
            if (profile) {
                spectrum.profileIndexPositions.push_back(i);
                spectrum.profileIntensities.push_back(10.0 * (s + 1) + i);
            }
            if (line) {
                spectrum.lineIndexPositions.push_back(2.0 * i + 0.25);
                spectrum.lineIntensities.push_back(100.0 * (s + 1) + 2.0 * i);
            }
        }
        const double collisionEnergy = 20.0 + s;
        // The collision energy is 20 + s, stored under the same id as a scalar and as a
        // one-element vector. The int32 and string values are the spectrum number under fixed ids.
        spectrum.parameters.real64 = {{kTestCollisionEnergyId, collisionEnergy}};
        spectrum.parameters.vecReal64 = {{kTestCollisionEnergyId, {collisionEnergy}}};
        spectrum.parameters.int32 = {{8, static_cast<std::int32_t>(s)}};
        spectrum.parameters.string = {{9, "spectrum " + std::to_string(s)}};
        // Needs the config switch, a flavour other than the file set, and level > 1. The last
        // condition guarantees the parent masses MakeEnhancedRecord reads.
        if (config.enhancedMSMS && config.flavour != kFlavourFileSet && level > 1) {
            spectrum.hasEnhancedMSMS = true;
            spectrum.enhancedMSMS = MakeEnhancedRecord(static_cast<std::int32_t>(s), spectrum.parentMasses);
        }
        spectra.push_back(std::move(spectrum));
    }
    return spectra;
}

// Builds the default spectra from the same config and delegates.
READ::IAcquiredDataPtr CreateTestAnalysis(const TestAnalysisConfig& config)
{
    return CreateTestAnalysis(config, BuildTestSpectra(config));
}

// Copies the config into the shared model, so later changes to the caller's config do not reach
// the analysis.
READ::IAcquiredDataPtr CreateTestAnalysis(const TestAnalysisConfig& config, std::vector<TestSpectrum> spectra)
{
    auto model = std::make_shared<Model>();
    model->config = config;
    model->spectra = std::move(spectra);
    return std::make_shared<TestAcquiredData>(std::move(model));
}

// All other fields keep their defaults.
TestAnalysisConfig MakeTestConfig(std::int32_t flavour)
{
    TestAnalysisConfig config;
    config.flavour = flavour;
    return config;
}

}  // namespace KVRA::QADO::TESTING
