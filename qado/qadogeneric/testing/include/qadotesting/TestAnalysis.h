#pragma once
// In-memory analyses behind the read interfaces, for tests that must run without real files (the data-access
// layer, the converter and its writers). The values come from a TestAnalysisConfig; BuildTestSpectra gives the
// spectra that an analysis of that configuration serves, so tests compare against the same values.
//
// Flavours imitate what the three format modules offer:
// - 16 (container): everything, including summary table, segments, instrument information and reference
//   calibrators;
// - 256 (single file): summary table without column 3, no instrument information, no segments, spectrum keys
//   not available;
// - 1 (file set): no summary table, no instrument information, segments not supported, spectrum keys not
//   available.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qadogeneric/QADOTypes.h"
#include "qadogeneric/ReadInterfaces.h"
#include "ztl/Guid.h"

namespace kvra::io {
class CalibratorCbxReader;
}

namespace KVRA::QADO::TESTING {

enum class TestDataKind {
    Profile,
    Line,
    Both,
};

/// The enhanced MS/MS record of one spectrum.
struct TestEnhancedMSMS {
    std::int32_t recordIndex = -1;
    std::pair<std::int32_t, std::int32_t> firstPair{-1, -1};
    std::pair<std::int32_t, std::int32_t> secondPair{-1, -1};
    std::vector<std::int32_t> numbers1;
    std::vector<std::vector<float>> values1;
    std::vector<std::int32_t> numbers2;
    std::vector<std::vector<float>> values2;
    std::vector<std::int32_t> numbers3;
    std::vector<std::vector<float>> values3;
    std::vector<std::pair<float, float>> tuples;
};

/// Typed (parameter id, value) lists, in the order of the typed getters.
struct TestParameterValues {
    std::vector<std::pair<std::int32_t, std::vector<std::string>>> vecString;
    std::vector<std::pair<std::int32_t, std::vector<double>>> vecReal64;
    std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> vecInt32;
    std::vector<std::pair<std::int32_t, std::string>> string;
    std::vector<std::pair<std::int32_t, double>> real64;
    std::vector<std::pair<std::int32_t, std::int32_t>> int32;
};

/// Everything the analysis serves for one spectrum.
struct TestSpectrum {
    CGuid guid;
    double retentionTime = 0.0;
    std::int32_t segmentIndex = 0;
    std::int32_t polarity = 0;
    std::int32_t scanMode = 0;
    std::int32_t acquisitionMode = 0;
    /// Empty for MS1; the MS level is size + 1.
    std::vector<double> parentMasses;
    double calibrationA = 0.0;
    double calibrationB = 1.0;

    bool hasProfile = false;
    std::vector<double> profileIndexPositions;
    std::vector<double> profileIntensities;
    bool hasLine = false;
    std::vector<double> lineIndexPositions;
    std::vector<double> lineIntensities;

    /// The spectrum's own values; a segment offers the values of its first spectrum of a key for that key.
    TestParameterValues parameters;

    bool hasEnhancedMSMS = false;
    TestEnhancedMSMS enhancedMSMS;
    /// Summary-table column 11 (a value above 0.0 marks a spectrum that starts no MS(n) history).
    double column11Value = 0.0;

    std::int32_t MSLevel() const { return static_cast<std::int32_t>(parentMasses.size()) + 1; }
    /// mass = calibrationA + calibrationB * position.
    std::vector<double> MassesOf(const std::vector<double>& positions) const;
};

struct TestAnalysisConfig {
    /// 16, 256 or 1 (see above).
    std::int32_t flavour = 16;
    std::uint32_t spectrumCount = 4;
    /// MS levels assigned to the spectra in turn.
    std::vector<std::int32_t> msLevels{1, 2};
    /// 0 positive, 1 negative, 255 unset.
    std::int32_t polarity = 0;
    std::int32_t scanMode = 0;
    std::int32_t acquisitionMode = 0;
    TestDataKind dataKind = TestDataKind::Both;
    std::uint32_t pointsPerSpectrum = 6;
    /// DataTypeCode reported for the intensities.
    std::int32_t dataType = DATA_TYPE_REAL64;
    double calibrationA = 100.0;
    double calibrationB = 0.5;
    double firstRetentionTime = 1.5;
    double retentionTimeStep = 0.5;
    /// Enhanced MS/MS records for every spectrum of MS level 2 or more (flavours 16 and 256).
    bool enhancedMSMS = true;
    /// Non-zero: the point-data getters raise CQADOContentException with this code (for the spectra from
    /// position failPointDataFrom on; the earlier ones deliver their data).
    std::int32_t failPointDataWithCode = 0;
    std::uint32_t failPointDataFrom = 0;
    /// The positions of the spectra whose point data's GetMasses raises std::logic_error, as a calibration whose
    /// constants give no real m/z does (the calibration framework's text).
    std::vector<std::uint32_t> uncalibratedSpectra;
    /// When set, called with the spectrum's position whenever point data is read (before the failure above).
    std::function<void(std::uint32_t)> onPointData;
    /// Non-zero: the spectra's parent-mass getters raise CQADOContentException with this code and the text "test
    /// parent masses failure", and the quick info offers no column 13.
    std::int32_t failParentMassesWithCode = 0;
    /// Non-zero: IAcquiredData::GetLeftOutSpectraByReason raises CQADOContentException with this code and the text
    /// "test left-out question failure" (the analysis then cannot say which spectra it left out).
    std::int32_t failLeftOutQuestionWithCode = 0;

    // Meta information.
    std::string analysisName = "Test Analysis";
    std::string operatorName = "Test Operator";
    std::string acquisitionDateTime = "2024-05-06T07:08:09.123+02:00";
    InstrumentIdRecord instrumentId{256, 3, 1234.5F, 0};
    std::string instrumentType = "Test Instrument Type";
    std::string instrumentName = "Test Instrument";
    std::uint32_t instrumentClass = 2;
    std::string acquisitionSoftware = "Test Acquisition";
    std::string acquisitionSoftwareVersion = "1.2.3";
    std::string methodName = "Test Method";
    std::string sampleName = "Test Sample";
    std::string sampleDescription = "Test sample description";
    std::int32_t ionSourceType = 1;
    std::int32_t timeStampBase = 1000;
    /// Parameter name -> id; "Collision_Energy_Act" is filled per spectrum in its Real64 and VecReal64 values.
    std::vector<std::pair<std::string, std::int32_t>> parameterNames{{"Collision_Energy_Act", 7},
                                                                     {"Test_Parameter", 8}};

    /// Analysis-wide values (flavour 16 only).
    TestParameterValues analysisParameters{{}, {}, {}, {{9, "analysis value"}}, {{8, 42.0}}, {}};

    // Instrument information (flavour 16 only).
    std::string instrumentText1 = "Instrument text 1";
    std::string instrumentText2 = "Instrument text 2";
    std::string instrumentText3 = "SN-0042";
    std::int32_t instrumentValue1 = 11;
    std::int32_t instrumentValue2 = 12;
};

/// The id under which the spectra carry their collision energy.
inline constexpr std::int32_t kTestCollisionEnergyId = 7;

/// The test module's recalibration: an open recalibration reader that gives every spectrum number (below 4096)
/// the calibration mass = a + b * index, as a lock-mass file in use does.
std::shared_ptr<kvra::io::CalibratorCbxReader> CreateTestRecalibration(double a = 100.25, double b = 0.5);

/// The spectra an analysis of `config` serves, in acquisition order.
std::vector<TestSpectrum> BuildTestSpectra(const TestAnalysisConfig& config);

/// An analysis serving `config` with the spectra of BuildTestSpectra.
READ::IAcquiredDataPtr CreateTestAnalysis(const TestAnalysisConfig& config);
/// An analysis serving `config` with the given spectra.
READ::IAcquiredDataPtr CreateTestAnalysis(const TestAnalysisConfig& config, std::vector<TestSpectrum> spectra);

/// Convenience: a configuration of the given flavour with everything else at its defaults.
TestAnalysisConfig MakeTestConfig(std::int32_t flavour);

}  // namespace KVRA::QADO::TESTING
