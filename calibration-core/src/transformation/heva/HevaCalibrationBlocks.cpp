/*
 * Fills the fixed-size legacy HEVA1 and HEVA2 calibration blocks from a HEVA transformator, and
 * writes HEVA2 blocks out together with their variable-length tail. MapPXV2TQF copies each
 * polynomial field to a byte offset in the block's fixed part, and embeds the time-of-flight
 * constants from MapTOFPhysicalConstants2TQF at offset 0. For HEVA2, the counts and offsets at
 * bytes 84 to 99 are left to WriteHeva2CalibrationBlock, so a block must pass through MapPXV2TQF
 * before it is written. Every rejected input raises std::invalid_argument through Refuse.
 */
#include "calibration/transformation/heva/HevaCalibrationBlocks.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "calibration/ICalibrationConstantsPhysical.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration {

namespace {

using namespace vlqlegacy::CALIBRATION;

// The byte size of the HEVA2 fixed part, which is also the offset where its variable tail begins.
constexpr std::uint32_t Heva2FixedSize = static_cast<std::uint32_t>(decltype(HEVA2CalibrationBlock::fixed)::size);

// Raises std::invalid_argument with a stack trace and never returns, so callers need no code after
// a refusal.
[[noreturn]] void Refuse(const std::string& text)
{
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(text));
}

/// The polynomial of the HEVA transformator under the face P.
template <class P>
std::shared_ptr<P> PolynomialOf(const ICalibrationTransformatorHEVAConstPtr& transformer, const char* what)
{
    if (!transformer) {
        Refuse("kvra::calibration::PXVConversionUtil::MapPXV2TQF: no HEVA transformator");
    }
    // A transformator whose polynomial belongs to another family yields an empty pointer here and
    // is refused.
    auto polynomial = std::dynamic_pointer_cast<P>(transformer->GetPolynomial());
    if (!polynomial) {
        Refuse(std::string("kvra::calibration::PXVConversionUtil::MapPXV2TQF: the polynomial is not an ") + what +
               " polynomial");
    }
    return polynomial;
}

/// A 16-bit count of a list; a longer list raises std::invalid_argument.
std::uint16_t Count16(std::size_t size, const char* what)
{
    // Worked: 65535 entries pass and 65536 are refused, so the cast below never truncates.
    if (size > std::numeric_limits<std::uint16_t>::max()) {
        Refuse(std::string("kvra::calibration::PXVConversionUtil: more ") + what + " than the block can count");
    }
    return static_cast<std::uint16_t>(size);
}

using vlqlegacy::CALIBRATION::detail::WriteDoubles;

}  // namespace

namespace PXVConversionUtil {

void MapTOFPhysicalConstants2TQF(const ICalibrationConstantsPhysicalPtr& physical, TOFCalibrationBlock& constantsTQF)
{
    const auto tof = std::dynamic_pointer_cast<ICalibrationConstantsPhysicalTOF>(physical);
    if (!tof) {
        Refuse("Physical constants not of type ICalibrationConstantsPhysicalTOF.");
    }
    // Each value is a double placed at an 8-byte step, so the five writes cover offsets 0 to 39;
    // the last three are fixed constants, not values read from the physical constants.
    constantsTQF.Put(0, tof->GetTimeDelay());
    constantsTQF.Put(8, tof->GetTimeBase());
    constantsTQF.Put(16, 0.0);
    constantsTQF.Put(24, 1.0);
    constantsTQF.Put(32, 0.0);
}

void MapPXV2TQF(vlqlegacy::CCalibPolynomial& constantsTQF, ICalibrationPolynomialSimplePtr polynomial)
{
    if (!polynomial) {
        Refuse("kvra::calibration::PXVConversionUtil::MapPXV2TQF: no polynomial");
    }
    constantsTQF.coefficients = polynomial->GetCoefficients();
    constantsTQF.parentMass = polynomial->GetParentMass();
    constantsTQF.minArg = polynomial->GetMinArg();
    constantsTQF.maxArg = polynomial->GetMaxArg();
}

void MapPXV2TQF(HEVA2CalibrationBlock& constantsTQF, ICalibrationTransformatorHEVAConstPtr transformer)
{
    const auto polynomial = PolynomialOf<ICalibrationPolynomialHEVA2>(transformer, "HEVA2");
    // HEVA2 layout: 40 measured parent mass, 48 HEVA time, 56 correction time, 64 interpolation
    // mode, 68 calibration mode, 72 and 76 index bounds, 80 the ignore flag; bytes 0 to 39 hold
    // the TOF constants.
    FixedBlock<100>& block = constantsTQF.fixed;
    block.Put(40, polynomial->GetMeasuredParentMass());
    block.Put(48, polynomial->GetHevaTime());
    block.Put(72, static_cast<std::int32_t>(polynomial->GetMinIndex()));
    block.Put(76, static_cast<std::int32_t>(polynomial->GetMaxIndex()));
    block.Put(80, static_cast<std::uint8_t>(polynomial->GetIgnoreIndexBounds() ? 1 : 0));
    TOFCalibrationBlock tof;
    MapTOFPhysicalConstants2TQF(transformer->GetPhysicalConstants(), tof);
    // Embedding the TOF block after the Puts is harmless, because none of the Puts touch offsets 0
    // to 39.
    block.Embed(0, tof);
    block.Put(64, static_cast<std::int32_t>(polynomial->GetInterpolationMode()));
    block.Put(68, static_cast<std::int32_t>(transformer->GetCalibMode()));
    block.Put(56, polynomial->GetCorrectionTime());
    MapPXV2TQF(constantsTQF.globalPolynomial, polynomial->GetGlobalPolynomial());
    const auto& parents = polynomial->GetParentPolynomials();
    // assign resizes the list and resets every entry, so parents left from an earlier fill do not
    // linger.
    constantsTQF.parentPolynomials.assign(parents.size(), vlqlegacy::CCalibPolynomial{});
    for (std::size_t i = 0; i < parents.size(); ++i) {
        MapPXV2TQF(constantsTQF.parentPolynomials[i], parents[i]);
    }
    constantsTQF.vc0 = polynomial->GetVC0Coefficients();
}

void MapPXV2TQF(HEVA1CalibrationBlock& constantsTQF, ICalibrationTransformatorHEVAConstPtr transformer)
{
    const auto polynomial = PolynomialOf<ICalibrationPolynomialHEVA1>(transformer, "HEVA1");
    auto& block = constantsTQF.fixed;
    // HEVA1 layout: 40 calibration parent mass, 48 and 56 calibration time bounds, 64 parent mass,
    // 72 HEVA time, 80 correction time, 88 and 92 index bounds, 96 the ignore flag.
    block.Put(96, static_cast<std::uint8_t>(polynomial->GetIgnoreIndexBounds() ? 1 : 0));
    block.Put(56, polynomial->GetMaxCalibTime());
    block.Put(48, polynomial->GetMinCalibTime());
    block.Put(40, polynomial->GetCalibrationParentMass());
    block.Put(64, polynomial->GetParentMass());
    block.Put(80, polynomial->GetCorrectionTime());
    block.Put(72, polynomial->GetHevaTime());
    block.Put(88, static_cast<std::int32_t>(polynomial->GetMinIndex()));
    block.Put(92, static_cast<std::int32_t>(polynomial->GetMaxIndex()));
    // Only the first array slot is filled here.
    constantsTQF.arrays[0] = polynomial->GetHevaCoefficients();
    TOFCalibrationBlock tof;
    MapTOFPhysicalConstants2TQF(transformer->GetPhysicalConstants(), tof);
    block.Embed(0, tof);
}

}  // namespace PXVConversionUtil

void WriteHeva1CalibrationBlob(ICalibrationTransformatorHEVAConstPtr transformer, std::vector<unsigned char>& blob)
{
    HEVA1CalibrationBlock block;
    PXVConversionUtil::MapPXV2TQF(block, transformer);
    // Fills a fresh block and appends it to blob, leaving blob's existing bytes in front.
    AppendCalibrationBlock(blob, block);
}

void WriteHeva2CalibrationBlock(HEVA2CalibrationBlock& block, CalibBlobWriteAccess& access)
{
    // Every count and offset is checked before the first byte goes out.
    const std::uint16_t parentCount = Count16(block.parentPolynomials.size(), "HEVA2 parent polynomials");
    const std::uint16_t vc0Count = Count16(block.vc0.size(), "HEVA2 VC0 coefficients");
    std::uint64_t offset = Heva2FixedSize;
    // Stays 0 when there are no parent polynomials; otherwise it holds the offset of the first
    // parent.
    std::uint64_t firstParent = 0;
    const auto add = [&](const vlqlegacy::CCalibPolynomial& polynomial) {
        Count16(polynomial.coefficients.size(), "polynomial coefficients");
        // Each polynomial takes its element header plus 8 bytes per coefficient. With fixed size F
        // and a global polynomial of 3 coefficients, the first parent starts at F +
        // CalibPolynomialElement::size + 24.
        offset += CalibPolynomialElement::size + sizeof(double) * polynomial.coefficients.size();
    };
    add(block.globalPolynomial);
    for (const auto& parent : block.parentPolynomials) {
        // offset is at least the fixed size when this runs, so a recorded first offset is never 0
        // and is kept unchanged for the later parents.
        firstParent = firstParent == 0 ? offset : firstParent;
        add(parent);
    }
    // An empty VC0 list is marked by offset 0.
    const std::uint64_t vc0Offset = block.vc0.empty() ? 0 : offset;
    // The whole block must stay addressable by 32-bit offsets. The check comes before any Put or
    // write, so a refusal leaves both block and access untouched.
    if (offset + sizeof(double) * block.vc0.size() > std::numeric_limits<std::uint32_t>::max()) {
        Refuse("kvra::calibration::WriteHeva2CalibrationBlock: the HEVA2 block is too large for its offsets");
    }
    block.fixed.Put(84, parentCount);
    block.fixed.Put(86, vc0Count);
    block.fixed.Put(88, Heva2FixedSize);
    block.fixed.Put(92, static_cast<std::uint32_t>(firstParent));
    block.fixed.Put(96, static_cast<std::uint32_t>(vc0Offset));
    // The write order (fixed part, global polynomial, parents in order, then the VC0 doubles)
    // matches the offsets computed above.
    WriteCalibrationBlock(access, block.fixed);
    WriteCalibrationBlock(access, block.globalPolynomial);
    for (const auto& parent : block.parentPolynomials) {
        WriteCalibrationBlock(access, parent);
    }
    WriteDoubles(access, block.vc0);
}

}  // namespace kvra::calibration
