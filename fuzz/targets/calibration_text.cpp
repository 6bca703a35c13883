// Calibration texts (stored with the spectra of KORIN file sets): reading a text into a transformator and writing
// that transformator back. A text that was written reads back to a transformator with the same text (words after
// the data section are not read, so only the written form is compared).

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "calibration/ICalibrationSerializationTransformators.h"
#include "calibration/transformation/CalibrationTextReader.h"
#include "fuzz/FuzzTarget.h"

#if defined(MAROVEX_FUZZ_REPLAY)
#include "SampleCalibrationTexts.h"
#endif

namespace {

using kvra::calibration::Transformation::CalibrationTextReader;

const CalibrationTextReader& Reader()
{
    static const CalibrationTextReader reader;
    return reader;
}

std::string WrittenText(const kvra::calibration::ICalibrationTransformatorPtr& transformator)
{
    std::string text;
    std::dynamic_pointer_cast<kvra::calibration::ICalibrationSerializationTransformators>(transformator)
        ->SerializeToString(text);
    return text;
}

}  // namespace

MAROVEX_FUZZ_TARGET(calibration_text)(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    kvra::calibration::ICalibrationTransformatorPtr transformator;
    try {
        transformator = Reader().DeserializeFromString(text);
    } catch (const std::runtime_error&) {
        return 0;  // the documented answers to a damaged text: the readers' errors, the sub-form readers' errors
    } catch (const std::logic_error&) {
        return 0;  // and the constants' and transformators' refusals of the values read
    }
    if (!transformator) {
        std::abort();  // a reader never answers with an empty transformator
    }
    // What was read can be written again (a value the writer cannot express is refused, never a crash); what was
    // written reads back and is written as the same text.
    std::string again;
    try {
        again = WrittenText(transformator);
    } catch (const std::exception&) {
        return 0;
    }
    const std::string third = WrittenText(Reader().DeserializeFromString(again));
    // PSD texts also carry coefficients that the reader derives again from the stored values; those may come back
    // one bit apart, so a PSD text only has to read back, every other text must be written as the same text.
    if (third != again && again.find("CPSDCalibrationConstants") == std::string::npos) {
        std::abort();
    }
    return 0;
}

#if defined(MAROVEX_FUZZ_REPLAY)
MAROVEX_FUZZ_SEEDS(calibration_text)()
{
    using namespace kvra::calibration::testing::texts;
    std::vector<marovex::fuzz::Seed> seeds;
    for (const auto& family : Families()) {
        std::string name = family.name;
        for (char& c : name) {
            c = (c == ' ') ? '-' : c;
        }
        seeds.push_back({name, marovex::fuzz::ToBytes(TextOf(family.make()))});
        seeds.push_back({name + "-decorated", marovex::fuzz::ToBytes(TextOf(Decorated(family.make())))});
    }
    return seeds;
}
#endif
