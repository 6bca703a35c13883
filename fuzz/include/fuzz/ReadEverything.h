#pragma once
// Walks everything an opened analysis offers through the data-access READ interfaces, as a conversion would: meta
// information, instrument and quick info, segments, and for the first spectra their parameters, calibration
// (masses through it), profile and line data. Errors the readers report are caught per call; anything else that
// escapes, crashes or hangs is a finding of the target using it.

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "calibration/TransformatorFactories.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadodef/SpectrumTypeKey.h"
#include "qadogeneric/ReadInterfaces.h"

namespace marovex::fuzz {

/// Installs the program's own transformator factory (for calibrations from stored numbers) for one input and
/// puts back whatever was installed before (the registry cannot be emptied: without an earlier factory the
/// program's own stays).
class ScopedCompatibilityFactory {
public:
    ScopedCompatibilityFactory()
    {
        try {
            m_previous = KVRA::QADO::InternalTransformatorRegistry::GetCompatibilityFactory();
        } catch (const std::exception&) {
            // none installed yet
        }
        KVRA::QADO::InternalTransformatorRegistry::SetCompatibilityFactory(
            kvra::calibration::createCalibrationTransformatorFactory());
    }
    ~ScopedCompatibilityFactory()
    {
        if (m_previous) {
            KVRA::QADO::InternalTransformatorRegistry::SetCompatibilityFactory(m_previous);
        }
    }
    ScopedCompatibilityFactory(const ScopedCompatibilityFactory&) = delete;
    ScopedCompatibilityFactory& operator=(const ScopedCompatibilityFactory&) = delete;

private:
    kvra::calibration::ICalibrationTransformatorFactoryPtr m_previous;
};

/// Runs one call; a reader's error is an answer, not a finding.
template <class Action>
void Answer(Action action)
{
    try {
        action();
    } catch (const std::exception&) {
    }
}

inline void ReadSpectrumData(KVRA::QADO::READ::IMSSpectrumData& data)
{
    Answer([&] {
        std::vector<double> values;
        data.GetIntensities(values);
    });
    Answer([&] {
        std::vector<float> values;
        data.GetIntensities(values);
    });
    Answer([&] {
        std::vector<std::int32_t> values;
        data.GetIntensities(values);
    });
    Answer([&] {
        std::vector<double> masses;
        data.GetMasses(masses);
    });
    Answer([&] {
        std::vector<double> positions;
        data.GetIndexPositions(positions);
    });
    Answer([&] {
        double low = 0.0;
        double high = 0.0;
        data.GetIntensityRange(low, high);
    });
}

inline void ReadSpectrum(KVRA::QADO::READ::IMSSpectrum& spectrum)
{
    Answer([&] {
        std::int32_t segment = 0;
        spectrum.GetSegmentIndex(segment);
    });
    Answer([&] {
        const auto parameter = spectrum.GetSpectrumParameter();
        if (!parameter) {
            return;
        }
        std::vector<double> parents;
        double seconds = 0.0;
        std::int32_t value = 0;
        KVRA::QADO::SpectrumTypeKey key{};
        Answer([&] { parameter->GetParentMasses(parents); });
        Answer([&] { parameter->GetRetentionTime(seconds); });
        Answer([&] { parameter->GetPolarity(value); });
        Answer([&] { parameter->GetScanMode(value); });
        Answer([&] { parameter->GetAcquisitionMode(value); });
        Answer([&] { parameter->GetSpectrumKey(key); });
        Answer([&] {
            kvra::calibration::ICalibrationTransformatorPtr calibration;
            parameter->GetCalibration(calibration);
            if (calibration) {
                (void)calibration->IndexToMass(0);
                (void)calibration->IndexToMass(100);
            }
        });
    });
    Answer([&] {
        if (const auto raw = spectrum.GetSpectrumRawData()) {
            ReadSpectrumData(*raw);
        }
    });
    Answer([&] {
        if (const auto reduced = spectrum.GetSpectrumReducedData()) {
            ReadSpectrumData(*reduced);
            std::vector<double> values;
            Answer([&] { reduced->GetPeakValues1(values); });
            Answer([&] { reduced->GetPeakValues2(values); });
        }
    });
}

/// Everything of an opened analysis; at most `mostSpectra` spectra are read.
inline void ReadAcquiredData(KVRA::QADO::READ::IAcquiredData& analysis, std::size_t mostSpectra = 64)
{
    Answer([&] {
        if (const auto meta = analysis.GetMetaInfo()) {
            std::string text;
            std::int32_t value = 0;
            std::uint32_t instrumentClass = 0;
            Answer([&] { meta->GetAnalysisName(text); });
            Answer([&] { meta->GetOperatorName(text); });
            Answer([&] { meta->GetAcquisitionDateTime(text); });
            Answer([&] { meta->GetTimeStampBase(value); });
            Answer([&] { meta->GetInstrumentType(text); });
            Answer([&] { meta->GetInstrumentName(text); });
            Answer([&] { meta->GetInstrumentClass(instrumentClass); });
            Answer([&] { meta->GetAcquisitionSoftware(text); });
            Answer([&] { meta->GetMethodName(text); });
            Answer([&] { meta->GetSampleName(text); });
            Answer([&] { meta->GetIonSourceType(value); });
        }
    });
    Answer([&] {
        if (const auto quick = analysis.GetQuickInfo()) {
            Answer([&] { quick->Refresh(); });
            Answer([&] { (void)quick->GetNumberOfEntries(); });
        }
    });
    Answer([&] {
        KVRA::QADO::READ::SegmentList segments;
        analysis.GetSegments(segments);
    });
    Answer([&] {
        KVRA::QADO::READ::SpectrumList spectra;
        analysis.GetSpectra(spectra);
        std::size_t read = 0;
        for (const auto& spectrum : spectra) {
            if (read++ == mostSpectra) {
                break;
            }
            if (spectrum) {
                ReadSpectrum(*spectrum);
            }
        }
    });
}

}  // namespace marovex::fuzz
