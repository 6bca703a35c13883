#pragma once
// Walks everything an opened analysis offers through the data-access READ interfaces, as a conversion would: meta
// information, analysis state, instrument information, quick info (every column), segments, and for the first
// spectra their parameters, calibration (masses through it), profile and line data. Errors the readers report are caught per call; anything else that
// escapes, crashes or hangs is a finding of the target using it.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "calibration/TransformatorFactories.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadodef/SpectrumTypeKey.h"
#include "qadogeneric/ReadInterfaces.h"
#include "ztl/Guid.h"

namespace marovex::fuzz {

/// Installs one of the program's own calibration factories in the data-access registry for one input and puts back
/// whatever was installed before (the registry cannot be emptied: without an earlier factory the program's own
/// stays). `Slot` names the factory's type and its getter and setter.
template <class Slot>
class ScopedFactory {
public:
    ScopedFactory()
    {
        try {
            m_previous = Slot::Get();
        } catch (const std::exception&) {
            // none installed yet
        }
        Slot::Set(Slot::Create());
    }
    ~ScopedFactory()
    {
        if (m_previous) {
            Slot::Set(m_previous);
        }
    }
    ScopedFactory(const ScopedFactory&) = delete;
    ScopedFactory& operator=(const ScopedFactory&) = delete;

private:
    decltype(Slot::Create()) m_previous;
};

/// The transformator factory (calibrations built from stored numbers).
struct CompatibilityFactorySlot {
    static auto Create() { return kvra::calibration::createCalibrationTransformatorFactory(); }
    static auto Get() { return KVRA::QADO::InternalTransformatorRegistry::GetCompatibilityFactory(); }
    static void Set(kvra::calibration::ICalibrationTransformatorFactoryPtr factory)
    {
        KVRA::QADO::InternalTransformatorRegistry::SetCompatibilityFactory(std::move(factory));
    }
};

/// The serialization factory (calibrations stored as blobs or texts).
struct SerializationFactorySlot {
    static auto Create() { return kvra::calibration::createCalibrationTransformatorFactorySerialization(); }
    static auto Get() { return KVRA::QADO::InternalTransformatorRegistry::GetFactory(); }
    static void Set(kvra::calibration::ICalibrationTransformatorFactorySerializationPtr factory)
    {
        KVRA::QADO::InternalTransformatorRegistry::SetFactory(std::move(factory));
    }
};

using ScopedCompatibilityFactory = ScopedFactory<CompatibilityFactorySlot>;
using ScopedSerializationFactory = ScopedFactory<SerializationFactorySlot>;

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

/// Every column of the per-spectrum summary table that says it holds data.
inline void ReadQuickInfoColumns(KVRA::QADO::READ::IQuickInfo& quick)
{
    using KVRA::QADO::Available;
    const auto column = [](auto has, auto get) {
        Answer([&] {
            if (has() == Available::Yes) {
                get();
            }
        });
    };
    std::vector<double> reals;
    std::vector<std::int32_t> integers;
    std::vector<KVRA::QADO::READ::DoublePair> pairs;
    std::vector<std::vector<double>> chains;
    std::vector<KVRA::QADO::READ::UInt32Pair> ranges;
    column([&] { return quick.HasQuickInfoColumn1(); }, [&] { quick.GetQuickInfoColumn1(reals); });
    column([&] { return quick.HasQuickInfoColumn2(); }, [&] { quick.GetQuickInfoColumn2(integers); });
    column([&] { return quick.HasQuickInfoColumn3(); }, [&] { quick.GetQuickInfoColumn3(integers); });
    column([&] { return quick.HasQuickInfoColumn4(); }, [&] { quick.GetQuickInfoColumn4(pairs); });
    column([&] { return quick.HasQuickInfoColumn5(); }, [&] { quick.GetQuickInfoColumn5(pairs); });
    column([&] { return quick.HasQuickInfoColumn6(); }, [&] { quick.GetQuickInfoColumn6(reals); });
    column([&] { return quick.HasQuickInfoColumn7(); }, [&] { quick.GetQuickInfoColumn7(reals); });
    column([&] { return quick.HasQuickInfoColumn8(); }, [&] { quick.GetQuickInfoColumn8(reals); });
    column([&] { return quick.HasQuickInfoColumn9(); }, [&] { quick.GetQuickInfoColumn9(integers); });
    column([&] { return quick.HasQuickInfoColumn10(); }, [&] { quick.GetQuickInfoColumn10(integers); });
    column([&] { return quick.HasQuickInfoColumn11(); }, [&] { quick.GetQuickInfoColumn11(reals); });
    column([&] { return quick.HasQuickInfoColumn12(); }, [&] { quick.GetQuickInfoColumn12(integers); });
    column([&] { return quick.HasQuickInfoColumn13(); }, [&] { quick.GetQuickInfoColumn13(chains); });
    column([&] { return quick.HasQuickInfoColumn14(); }, [&] { quick.GetQuickInfoColumn14(ranges); });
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
    Answer([&] { (void)analysis.GetGuid(); });
    Answer([&] {
        KVRA::ZTL::GENERIC::CGuid run;
        analysis.GetRunGuid(run);
    });
    Answer([&] { (void)analysis.IsAcquisitionRunning(); });
    Answer([&] {
        if (const auto instrument = analysis.GetInstrumentInfo()) {
            std::string text;
            std::int32_t value = 0;
            Answer([&] { instrument->GetInstrumentText1(text); });
            Answer([&] { instrument->GetInstrumentText2(text); });
            Answer([&] { instrument->GetInstrumentText3(text); });
            Answer([&] { instrument->GetInstrumentValue1(value); });
            Answer([&] { instrument->GetInstrumentValue2(value); });
        }
    });
    Answer([&] { analysis.UpdateQuickInfo(); });
    Answer([&] {
        if (const auto quick = analysis.GetQuickInfo()) {
            Answer([&] { quick->Refresh(); });
            Answer([&] { (void)quick->GetNumberOfEntries(); });
            ReadQuickInfoColumns(*quick);
        }
    });
    Answer([&] {
        KVRA::QADO::READ::SegmentList segments;
        analysis.GetSegments(segments);
    });
    Answer([&] {
        KVRA::QADO::READ::SpectrumList spectra;
        analysis.GetSpectra(spectra);
        // As a conversion keeps up with them while it reads: those of its spectra whose records turn out damaged.
        KVRA::QADO::READ::LeftOutSpectraMark mark;
        std::vector<std::uint32_t> since;
        bool whole = false;
        analysis.GetLeftOutSpectraSince(mark, since, whole);
        std::size_t read = 0;
        for (const auto& spectrum : spectra) {
            if (read++ == mostSpectra) {
                break;
            }
            if (spectrum) {
                ReadSpectrum(*spectrum);
                analysis.GetLeftOutSpectraSince(mark, since, whole);
            }
        }
        // As a conversion asks after reading them: those of its spectra whose records turned out damaged.
        std::vector<std::uint32_t> leftOut;
        analysis.GetLeftOutSpectra(leftOut);
    });
}

}  // namespace marovex::fuzz
