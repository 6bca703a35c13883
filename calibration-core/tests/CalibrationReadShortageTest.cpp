// A stored calibration read while the machine runs short of memory: every allocation the read makes, made to fail
// one at a time, either ends the read with std::bad_alloc or is not reached; a read that returns gives the
// calibration that was stored, never one read on from a stream that lost a word (zeros for its numbers), and a
// shortage is never taken for a stored calibration that is refused.

#include <gtest/gtest.h>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "SampleCalibrationTexts.h"
#include "calibration/CalibratorCbxReader.h"
#include "calibration/transformation/CalibrationTextReader.h"
#include "calibration/transformation/CalibrationTransformatorFactorySerialization.h"
#include "testsupport/CbxBuilder.h"
#include "testsupport/FailingAllocation.h"
#include "testsupport/TempDir.h"

namespace kvra::calibration {
namespace calibration_read_shortage_test {

using namespace kvra::calibration::testing::texts;
using Blob = std::vector<unsigned char>;

/// What a failed allocation may cost a read that goes on: nothing, or a line of its log (a log line that cannot be
/// formatted is dropped, as a logger must: the reader's DEBUG lines are on in this executable).
enum class MayLose { Nothing, LogLines };

/// Runs `read` with its first, second, ... allocation failing until a run makes fewer allocations than the one
/// failed. Every run that met its failed allocation must end with std::bad_alloc (or, where it may lose a log line,
/// give what `whole` accepts); the run that met none must give what `whole` accepts. Returns the number of
/// allocation points swept.
std::size_t SweepAllocations(const std::function<ICalibrationTransformatorPtr()>& read,
                             const std::function<bool(const ICalibrationTransformatorPtr&)>& whole,
                             MayLose mayLose = MayLose::Nothing)
{
    constexpr std::size_t kLimit = 100000;
    for (std::size_t n = 1; n < kLimit; ++n) {
        ICalibrationTransformatorPtr result;
        std::exception_ptr error;
        bool reached = false;
        {
            const testsupport::FailingAllocation failing(n);
            try {
                result = read();
            } catch (...) {
                error = std::current_exception();  // looked at once nothing fails any more
            }
            reached = failing.Reached();
        }
        if (!reached) {
            EXPECT_FALSE(error) << "the read failed with no allocation failing";
            EXPECT_TRUE(result && whole(result)) << "the read gave another calibration with no allocation failing";
            return n - 1;
        }
        if (!error) {
            if (mayLose == MayLose::LogLines && result && whole(result)) {
                continue;
            }
            ADD_FAILURE() << "allocation " << n << " failed, yet the read gave a calibration"
                          << (result && whole(result) ? " (the one stored)" : " other than the one stored");
            continue;
        }
        try {
            std::rethrow_exception(error);
        } catch (const std::bad_alloc&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "allocation " << n << " failed, and the read said (" << typeid(e).name()
                          << "): " << e.what();
        } catch (...) {
            ADD_FAILURE() << "allocation " << n << " failed, and the read raised something else";
        }
    }
    ADD_FAILURE() << "the read still allocates after " << kLimit << " allocations";
    return kLimit;
}

// The calibration text of every family, inside a QPX decorator and an index bounds checker, as the KORIN reader
// reads it from a spectrum's parameters.
TEST(CalibrationReadShortage, AShortageWhileATextIsReadEndsTheRead)
{
    const CalibrationTextReader reader;
    for (const auto& family : Families()) {
        SCOPED_TRACE(family.name);
        const std::string text = TextOf(Decorated(family.make()));
        const std::size_t swept =
            SweepAllocations([&] { return reader.DeserializeFromString(text); },
                             [&](const ICalibrationTransformatorPtr& t) { return TextOf(t) == text; });
        EXPECT_GT(swept, 10u);
    }
}

// The legacy blob of every family, as a TQF analysis stores it.
TEST(CalibrationReadShortage, AShortageWhileABlobIsReadEndsTheRead)
{
    const CalibrationTransformatorFactorySerialization serialization;
    for (const auto& family : Families()) {
        SCOPED_TRACE(family.name);
        Blob blob;
        serialization.SerializeToBlob(WithQpx(family.make(), true), blob);
        const std::string text = TextOf(serialization.DeserializeFromBlob(blob));
        SweepAllocations([&] { return serialization.DeserializeFromBlob(blob); },
                         [&](const ICalibrationTransformatorPtr& t) { return TextOf(t) == text; });
    }
}

// A recalibration file with a reference calibration compensated for its temperature and a lock-mass calibration,
// opened and asked for a spectrum's calibrator: the blobs it holds and the compensation it asks for.
TEST(CalibrationReadShortage, AShortageWhileARecalibrationFileIsReadEndsTheRead)
{
    namespace B = testsupport::cbx;
    const auto serialization = createCalibrationTransformatorFactorySerialization();
    const ICalibrationTransformatorPtr reference = Tof2(1.0, 0.0, true);
    const Blob lockMass = B::Blob(serialization, Tof());
    Blob referenceBlob;
    serialization->SerializeReferenceToBlob(reference, referenceBlob, 0, 0, 0, 0);
    const B::Content references = B::ReferenceCalibrators(
        {0, 3}, {B::ReferenceEntry({0, 3}, 0, 0, B::TransformatorRecord({1, 0}, referenceBlob))});
    const testsupport::TempDir dir("calibration-read-shortage");
    const std::filesystem::path file = dir.Path() / "Calibrator.cbx";
    const B::Content lockMassManager = B::LockMassManager({1, 1}, {B::LockMassEntry({1, 3}, &lockMass)});
    B::WriteFile(file, B::FileBytes(B::RecordBytes(B::Organizer(B::Spec({1, 2}, references, lockMassManager)))));
    const ICalibrationTransformatorPtr own = Tof2(0.5, 0.0, true);
    const auto calibratorOf = [&] {
        io::CalibratorCbxReader cbx;
        ICalibrationTransformatorPtr calibrator = own;
        if (!cbx.open(file) || !cbx.getCalibrator(0, io::CalibratorCbxReader::ePositive, calibrator)) {
            return ICalibrationTransformatorPtr();
        }
        return calibrator;
    };
    const ICalibrationTransformatorPtr expected = calibratorOf();
    ASSERT_TRUE(expected);
    ASSERT_NE(TextOf(expected), TextOf(own));
    SweepAllocations(
        calibratorOf, [&](const ICalibrationTransformatorPtr& t) { return TextOf(t) == TextOf(expected); },
        MayLose::LogLines);
}

}  // namespace calibration_read_shortage_test
}  // namespace kvra::calibration
