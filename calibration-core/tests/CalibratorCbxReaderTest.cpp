/*
 * Tests for the reader of Calibrator.cbx files and for the record readers it builds on: record
 * version acceptance, field placement, size checks against the bytes left, file-level failures and
 * the choice of a calibrator per spectrum. Most tests build record bytes with the CbxBuilder
 * helpers and read them either from an in-memory IHeapBinary or from a file in a temporary
 * directory. Transformators are turned into blobs and texts by RegistrySerialization, which hands
 * back the very objects it stored, so tests can compare by pointer. Log lines are checked by
 * capturing standard output, which works because the logger configuration below sends the reader's
 * loggers there at DEBUG.
 */
#include "calibration/CalibratorCbxReader.h"
#include "calibration/CalibrationIdentity.h"
#include "calibration/TransformatorFactories.h"
#include "calibration/cbx/CDataFileCalibrationOrganizer.h"
#include "calibration/constants/linear/CalibrationConstantsFunctionalLinear.h"
#include "calibration/constants/linear/CalibrationConstantsPhysicalLinear.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2TemperatureCompensation.h"
#include "calibration/transformation/CalibrationTransformatorLinear.h"
#include "binaryio/BinaryFailure.h"
#include "testsupport/CbxBuilder.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ios>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace calibrator_cbx_reader_test {

// The logger configuration of this executable: the calibrator-file reader's loggers at DEBUG on standard output.
extern "C" void kvra_logging_get_logconf(std::string* text)
{
    *text = "<kvra-logconf><sink name=\"out\" class=\"kvra.logging.StdOutSink\"/>"
            "<root level=\"INFO\"><sink ref=\"out\"/></root>"
            "<logger name=\"kvra.io.cbxReader\" level=\"DEBUG\"/></kvra-logconf>";
}

namespace {

using namespace kvra::io;
using kvra::binaryio::BinaryFailure;
using kvra::binaryio::IHeapBinary;
using kvra::calibration::ICalibrationTransformatorPtr;
using testsupport::CbxWriter;
using Bytes = std::vector<std::uint8_t>;
namespace B = testsupport::cbx;
namespace C = kvra::calibration::Constants;
using ::testing::HasSubstr;

/// Keeps every transformator it serialises and hands back the same object for its blob ("B" and the index) or its
/// text ("T" and the index); anything else is refused with std::runtime_error.
class RegistrySerialization : public kvra::calibration::ICalibrationTransformatorFactorySerialization {
public:
    // The copy shares m_known through its shared_ptr, so a clone resolves the same blobs and texts
    // as the original.
    kvra::calibration::ICloneablePtr Clone() const override { return std::make_shared<RegistrySerialization>(*this); }
    void SerializeToBlob(ICalibrationTransformatorPtr t, std::vector<unsigned char>& blob) const override
    {
        m_known->push_back(t);
        // The blob is the tag 'B' followed by the registry index in one byte; the first
        // transformator gives {'B', 0}.
        blob = {'B', static_cast<unsigned char>(m_known->size() - 1)};
    }
    // The four extra bytes are ignored, so a reference blob is the same two-byte blob as a plain
    // one.
    void SerializeReferenceToBlob(ICalibrationTransformatorPtr t, std::vector<unsigned char>& blob, unsigned char,
                                  unsigned char, unsigned char, unsigned char) const override
    {
        SerializeToBlob(t, blob);
    }
    // Does nothing, so reading a reference from a blob leaves the transformator passed in
    // unchanged.
    void DeserializeReferenceFromBlob(const std::vector<unsigned char>&, ICalibrationTransformatorPtr,
                                      kvra::calibration::IMeasurementModeInfoPtr) const override
    {
    }
    ICalibrationTransformatorPtr DeserializeFromBlob(const std::vector<unsigned char>& blob) const override
    {
        // Anything other than exactly two bytes, starting with 'B', with an index already
        // registered, is refused; the test record with blob {'x'} relies on this.
        if (blob.size() != 2 || blob[0] != 'B' || blob[1] >= m_known->size()) {
            throw std::runtime_error("refused blob");
        }
        // Returns the stored pointer itself, which is what lets the tests compare results with
        // EXPECT_EQ.
        return (*m_known)[blob[1]];
    }
    void SerializeToString(ICalibrationTransformatorPtr t, std::string& text) const override
    {
        m_known->push_back(t);
        text = "T" + std::to_string(m_known->size() - 1);
    }
    ICalibrationTransformatorPtr DeserializeFromString(const std::string& text) const override
    {
        // The first-character check runs before std::stoul, so a text like "V3.0CCalibrator
        // garbage" is refused with this runtime_error, and its message appears in the reader's
        // log.
        if (text.size() < 2 || text[0] != 'T' || std::stoul(text.substr(1)) >= m_known->size()) {
            throw std::runtime_error("refused text " + text);
        }
        return (*m_known)[std::stoul(text.substr(1))];
    }
    // Reports version 0 for any prefix.
    int GetStringVersionNumberOfStringPrefix(const std::string&) const override { return 0; }

private:
    std::shared_ptr<std::vector<ICalibrationTransformatorPtr>> m_known =
        std::make_shared<std::vector<ICalibrationTransformatorPtr>>();
};

// Builds a TOF1 transformator through the framework factory from functional constants c0, c1, c2
// and physical constants timeDelay and timeBase.
ICalibrationTransformatorPtr Tof1(double c0, double c1, double c2, double timeDelay = 0.0, double timeBase = 1.0)
{
    return kvra::calibration::createCalibrationTransformatorFactory()->createTransformator(
        std::make_shared<C::CalibrationConstantsFunctionalTOF1>(c0, c1, c2),
        std::make_shared<C::CalibrationConstantsPhysicalTOF>(timeDelay, timeBase));
}

ICalibrationTransformatorPtr Linear(double c0, double c1)
{
    // The linear physical constants take their default-constructed values.
    return kvra::calibration::createCalibrationTransformatorFactory()->createTransformator(
        std::make_shared<C::CalibrationConstantsFunctionalLinear>(c0, c1),
        std::make_shared<C::CalibrationConstantsPhysicalLinear>());
}

ICalibrationTransformatorPtr Tof2Compensated(std::vector<double> temperatures)
{
    // One coefficient of 2.0 is given for each temperature; with a reference at 30 and a spectrum
    // at 25 this yields the factor 1 + (30 - 25) * 2 / 1e6 checked in the compensator test.
    return kvra::calibration::createCalibrationTransformatorFactory()->createTransformator(
        std::make_shared<C::CalibrationConstantsFunctionalTOF2TemperatureCompensation>(
            0.0, 1000.0, 0.0, 0.0, 0.0, temperatures, std::vector<double>(temperatures.size(), 2.0), 1),
        std::make_shared<C::CalibrationConstantsPhysicalTOF>(0.0, 1.0));
}

/// A transformator reporting the undefined strategy 5.
class UndefinedStrategy : public kvra::calibration::Transformation::CalibrationTransformatorLinear {
public:
    // Reporting strategy 5 makes getCalibrator give up on this spectrum and leave its own
    // calibrator in place.
    int GetCalibrationStrategy() const override { return 5; }
};

// Only std::exception and its subclasses are caught and turned into their message, and a normal
// return gives "no exception"; any other thrown type passes through to the test.
std::string What(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

class CbxTest : public ::testing::Test {
protected:
    std::shared_ptr<RegistrySerialization> serialization = std::make_shared<RegistrySerialization>();
    // The read context carries the same registry that produced the blobs, so records written by
    // the tests can be read back.
    CbxReadContext context{serialization};

    std::vector<unsigned char> BlobOf(const ICalibrationTransformatorPtr& t) { return B::Blob(serialization, t); }
    std::string TextOf(const ICalibrationTransformatorPtr& t)
    {
        std::string text;
        serialization->SerializeToString(t, text);
        return text;
    }

    // Each call makes a fresh reader over the shared registry and the framework's temperature
    // compensator factory.
    std::shared_ptr<CalibratorCbxReader> Reader()
    {
        return std::make_shared<CalibratorCbxReader>(serialization, &kvra::calibration::createCalibrationTemperatureCompensator);
    }
    std::filesystem::path WriteCbx(const Bytes& bytes, const std::string& name = "Calibrator.cbx")
    {
        // Files go into the fixture's temporary directory; without a name argument every call
        // targets the same Calibrator.cbx path.
        const std::filesystem::path path = temp.Path() / name;
        B::WriteFile(path, bytes);
        return path;
    }
    /// An open reader over a file whose record stream is the organizer of `spec`.
    std::shared_ptr<CalibratorCbxReader> Open(const B::OrganizerSpec& spec)
    {
        // A failed open is recorded by EXPECT_TRUE, but the reader is still returned, so the
        // calling test goes on running.
        auto reader = Reader();
        EXPECT_TRUE(reader->open(WriteCbx(B::FileBytes(B::RecordBytes(B::Organizer(spec))))));
        return reader;
    }

    // Declared after serialization and context, so it is constructed last of the three members.
    testsupport::TempDir temp{"cbx-reader-test"};
};

// ---------------------------------------------------------------------------------------------
// Records and their versions.

struct RecordCase {
    const char* name;
    // The bytes of one record, written by a CbxWriter callback.
    B::Content record;
    // Reads the record from the stream using the fixture's context.
    std::function<void(kvra::binaryio::IBinaryBase&, const CbxReadContext&)> read;
    const char* error;  ///< nullptr: read to the end of the record
};

std::function<void(kvra::binaryio::IBinaryBase&, const CbxReadContext&)> OrganizerReader()
{
    return [](kvra::binaryio::IBinaryBase& s, const CbxReadContext& c) {
        // The organizer is given the registry and a null second argument; only its extraction is
        // exercised here.
        CDataFileCalibrationOrganizer organizer(c.serialization, nullptr);
        organizer.ExtractFromBlob(s);
    };
}

TEST_F(CbxTest, RecordVersionsAcceptedAndRefused)
{
    const auto blob = BlobOf(Tof1(0.0, 1000.0, 0.0));
    const auto status = [](kvra::binaryio::IBinaryBase& s, const CbxReadContext& c) { CCalibrationStatus().ExtractFromBlob(s, c); };
    const auto entry = [](kvra::binaryio::IBinaryBase& s, const CbxReadContext& c) { CReferenceCalibrator().ExtractFromBlob(s, c); };
    const auto list = [](kvra::binaryio::IBinaryBase& s, const CbxReadContext& c) { CReferenceCalibrators().ExtractFromBlob(s, c); };
    const auto lockMass = [](kvra::binaryio::IBinaryBase& s, const CbxReadContext& c) { CLockMassCalibrationMgr().ExtractFromBlob(s, c); };
    const auto lockEntry = [](kvra::binaryio::IBinaryBase& s, const CbxReadContext& c) {
        ICalibrationTransformatorPtr t;
        CLockMassCalibrationMgr::CCalibrationData::ExtractFromBlob(s, c, t);
    };
    const auto params = [](kvra::binaryio::IBinaryBase& s, const CbxReadContext&) { CVTMethodMSLockMassRecalibrationParams().ExtractFromBlob(s); };
    const auto masses = [](kvra::binaryio::IBinaryBase& s, const CbxReadContext&) { CReferenceMassList().ExtractFromBlob(s); };
    const auto data = [](kvra::binaryio::IBinaryBase& s, const CbxReadContext&) {
        CCalibrationStatus::CalibrationData d;
        ReadCalibrationData(s, d);
    };
    const auto quality = [](kvra::binaryio::IBinaryBase& s, const CbxReadContext& c) {
        CalibrationQualityCheck q;
        ReadQualityCheck(s, c, q);
    };
    const auto container = [](kvra::binaryio::IBinaryBase& s, const CbxReadContext& c) {
        CCalibrationContainer k;
        ExtractCalibrationContainer(s, c, k);
    };
    const auto single = [](kvra::binaryio::IBinaryBase& s, const CbxReadContext&) { CSingleCalibratorManager().ExtractFromBlobClean(s); };
    // A version 1.0 transformator record that holds a registry blob, wrapped in a version 0.3
    // reference entry and reused by several cases.
    const auto transformator = B::TransformatorRecord({1, 0}, blob);
    const auto entry03 = B::ReferenceEntry({0, 3}, 0, 0, transformator);
    // The shared message expected for versions that are not accepted.
    const char* wrong = "CACException Wrong file format  0";

    // Each record kind gets accepted versions with nullptr, versions refused with the common or a
    // specific message, and paths that raise "Untested code path."; the last two cases are written
    // by hand for a nested version mismatch and a wrong magic tag.
    const std::vector<RecordCase> cases{
        {"organizer 1.0", B::Organizer(B::WithManager(B::Spec({1, 0}), 0)), OrganizerReader(), nullptr},
        {"organizer 1.1 multi manager", B::Organizer(B::WithManager(B::Spec({1, 1}), 1)), OrganizerReader(), nullptr},
        {"organizer 1.2", B::Organizer(B::Spec({1, 2}, {}, B::LockMassManager({1, 0}, {}), true)), OrganizerReader(), nullptr},
        {"organizer 1.3", B::Organizer(B::Spec({1, 3})), OrganizerReader(), wrong},
        {"organizer 0.9", B::Organizer(B::Spec({0, 9})), OrganizerReader(), wrong},
        {"reference list 0.1", B::ReferenceCalibrators({0, 1}, {entry03}), list, nullptr},
        {"reference list 0.2", B::ReferenceCalibrators({0, 2}, {entry03}, B::StatusContainer({B::Status({1, 3}, blob)})), list, nullptr},
        {"reference list 0.3", B::ReferenceCalibrators({0, 3}, {entry03, entry03}), list, nullptr},
        {"reference list 0.4", B::ReferenceCalibrators({0, 4}, {}), list, wrong},
        {"entry 0.1", B::ReferenceEntry({0, 1}, 0, 0, {}), entry, "Untested code path."},
        {"entry 0.2", B::ReferenceEntry({0, 2}, 0, 0, {}), entry, "Untested code path."},
        {"entry 0.4", B::ReferenceEntry({0, 4}, 0, 0, {}), entry, "CACException Wrong file format: unsupported version.  0"},
        {"lock-mass manager 1.0 with parameters", B::LockMassManager({1, 0}, {}, B::LockMassParameters({1, 0})), lockMass, nullptr},
        {"lock-mass manager 1.1", B::LockMassManager({1, 1}, {B::LockMassEntry({1, 3}, &blob)}), lockMass, nullptr},
        {"lock-mass manager 1.2", B::LockMassManager({1, 2}, {}), lockMass, wrong},
        {"lock-mass entry 1.0 empty", B::LockMassEntry({1, 0}, nullptr), lockEntry, nullptr},
        {"lock-mass entry 1.0 with text", B::LockMassEntry({1, 0}, &blob), lockEntry, "Untested code path."},
        {"lock-mass entry 1.1 with status", B::LockMassEntry({1, 1}, &blob, B::Status({1, 1}, blob)), lockEntry, nullptr},
        {"lock-mass entry 1.2 with status", B::LockMassEntry({1, 2}, &blob, B::Status({1, 2}, blob)), lockEntry, nullptr},
        {"lock-mass entry 1.3", B::LockMassEntry({1, 3}, &blob), lockEntry, nullptr},
        {"lock-mass entry 1.4", B::LockMassEntry({1, 4}, &blob), lockEntry, wrong},
        {"parameters 0.1", B::LockMassParameters({0, 1}, B::ReferenceMassList({0, 1})), params, nullptr},
        {"parameters 0.2", B::LockMassParameters({0, 2}), params, nullptr},
        {"parameters 0.3", B::LockMassParameters({0, 3}), params, nullptr},
        {"parameters 1.1", B::LockMassParameters({1, 1}), params, "CACException Wrong file format.  0"},
        {"mass list 0.2", B::ReferenceMassList({0, 2}), masses, wrong},
        {"mass list 1.0 empty", B::ReferenceMassList({1, 0}, 0), masses, nullptr},
        {"status 0.3", B::Status({0, 3}), status, "Untested code path."},
        {"status 1.0", B::Status({1, 0}), status, "Untested code path."},
        {"status 1.1", B::Status({1, 1}, blob), status, nullptr},
        {"status 1.4", B::Status({1, 4}), status, wrong},
        {"calibration data 1.1", B::CalibrationData({1, 1}), data, wrong},
        {"quality check 0.1", B::QualityCheck({0, 1}), quality, "Untested code path."},
        {"quality check 0.3", B::QualityCheck({0, 3}), quality, wrong},
        {"container 0.2", B::StatusContainer({}, {0, 2}), container, wrong},
        {"container with a 1.0 status", B::StatusContainer({B::Status({1, 0})}), container, "Untested code path."},
        {"single manager 1.2", [](CbxWriter& w) { w.Head("CSingleCalibratorManager", 1, 2).ByteArray({1}); }, single, wrong},
        {"status 1.1 with a 1.1 date-time",
         [&](CbxWriter& w) {
             // A status record written field by field with the CbxWriter.
             w.Head("CCalibrationStatus", 1, 1).U32(1).Text("d").Text("s").U32s({}).ByteArray(blob).ByteArray(blob);
             // The nested date-time carries version 1.1, but a version 1.0 date-time is expected
             // at that point.
             w.U32(0).Text("l").RecordList({}).With(B::DateTime({1, 1}));
         },
         status, "Found V1.1 but expecting V1.0: Unexpected version number"},
        {"wrong tag", [](CbxWriter& w) { w.Head("CReferenceMassList", 1, 0); }, list,
         "Found bfa0e602x (CReferenceMassList) but expected bfa36df5x (CReferenceCalibrators): Unexpected magic number"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = B::RecordBytes(c.record);
        // Each case reads from its own stream positioned at the start of its bytes.
        IHeapBinary stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        if (c.error == nullptr) {
            EXPECT_NO_THROW(c.read(stream, context));
            // A success also has to consume the whole record; a reader that stops early fails here
            // even though it did not throw.
            EXPECT_EQ(stream.doGetReadPos(), static_cast<std::int64_t>(bytes.size()));  // every field was read
        } else {
            // The message is matched as a substring, so texts with a trailing code such as "  0"
            // still match.
            EXPECT_THAT(What([&] { c.read(stream, context); }), HasSubstr(c.error));
        }
    }
}

TEST_F(CbxTest, StatusFieldsLandWhereTheyBelong)
{
    // Quality check 0.2 stores its arrays in the order 1, 2, 5, 6, 3, 4.
    const Bytes quality = B::RecordBytes(B::QualityCheck({0, 2}, BlobOf(Linear(1.0, 2.0))));
    // The 0.2 quality check, built over a linear transformator blob, is read back below.
    IHeapBinary q(quality.data(), static_cast<std::uint32_t>(quality.size()));
    CalibrationQualityCheck check;
    ReadQualityCheck(q, context, check);
    EXPECT_EQ(check.array1, std::vector<double>{1.0});
    EXPECT_EQ(check.array2, std::vector<double>{2.0});
    // The scalar value sits between the second and fifth arrays in this version.
    EXPECT_EQ(check.value, 7.0);
    EXPECT_EQ(check.array5, std::vector<double>{5.0});
    EXPECT_EQ(check.array6, std::vector<double>{6.0});
    EXPECT_EQ(check.array3, std::vector<double>{3.0});
    EXPECT_EQ(check.array4, std::vector<double>{4.0});
    // The embedded blob is resolved through the registry into a transformator.
    EXPECT_TRUE(check.transformator);

    // Calibration data 0.2 stores its float array as doubles; values 2 and 3 arrive only with 1.0.
    for (const B::Version& version : {B::Version{0, 2}, B::Version{1, 0}}) {
        // The same two floats are written for both versions; in 0.2 they are stored as doubles and
        // must come back as floats.
        const Bytes bytes = B::RecordBytes(B::CalibrationData(version, {1.5, 2.25}));
        IHeapBinary s(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        CCalibrationStatus::CalibrationData data;
        ReadCalibrationData(s, data);
        EXPECT_EQ(data.floats, (std::vector<float>{1.5f, 2.25f}));
        EXPECT_EQ(data.array4, std::vector<double>{4.0});
        EXPECT_EQ(data.array5, std::vector<double>{5.0});
        // Version 0.2 leaves value2 at 0.0, while version 1.0 reads 0.75 from the record.
        EXPECT_EQ(data.value2, (version == B::Version{0, 2} ? 0.0 : 0.75));
    }

    // Parameters: both reference mass lists equal and set; version 0.1 keeps the default value 2.
    for (const B::Version& version : {B::Version{0, 1}, B::Version{1, 0}}) {
        const Bytes bytes = B::RecordBytes(B::LockMassParameters(version));
        IHeapBinary s(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        CVTMethodMSLockMassRecalibrationParams parameters;
        // Each version is read with the same parameterless ExtractFromBlob.
        parameters.ExtractFromBlob(s);
        EXPECT_TRUE(parameters.referenceMasses1.set && parameters.referenceMasses2.set);
        ASSERT_EQ(parameters.referenceMasses1.masses.size(), 2U);
        EXPECT_EQ(parameters.referenceMasses1.masses[1].mass, 101.0);
        EXPECT_EQ(parameters.referenceMasses1.masses[1].text, "note");
        EXPECT_EQ(parameters.referenceMasses1.text1, "APCI");
        // Version 0.1 keeps 100.0, while version 1.0 reads 50.0 from the record.
        EXPECT_EQ(parameters.value2, (version == B::Version{0, 1} ? 100.0 : 50.0));
    }
}

TEST_F(CbxTest, TransformatorRecordVersions)
{
    const ICalibrationTransformatorPtr tof = Tof1(0.0, 1000.0, 0.0);
    enum Outcome { Tof, Previous, Empty };
    struct Case {
        const char* name;
        B::Content record;
        bool result;
        Outcome outcome;
        // For example, the 1.1 case leaves 10 bytes unread after the reader returns.
        std::int64_t unread;  ///< bytes left behind the record
    };
    // A 1.0 blob or 0.2 text that resolves gives the TOF object; a refused 1.0 blob returns true
    // but keeps the previous one; refused 0.2 text and versions 0.0 and 0.1 return false and empty
    // the pointer.
    const std::vector<Case> cases{
        {"1.0 blob", B::TransformatorRecord({1, 0}, BlobOf(tof)), true, Tof, 0},
        {"1.0 refused blob leaves the previous one", B::TransformatorRecord({1, 0}, {'x'}), true, Previous, 0},
        {"0.2 text", B::TransformatorRecord({0, 2}, {}, TextOf(tof)), true, Tof, 0},
        {"0.2 refused text", B::TransformatorRecord({0, 2}, {}, "V3.0CCalibrator garbage"), false, Empty, 0},
        {"0.1", B::TransformatorRecord({0, 1}), false, Empty, 0},
        {"0.0", B::TransformatorRecord({0, 0}), false, Empty, 0},
        {"1.1 leaves its body unread", [&](CbxWriter& w) { w.With(B::TransformatorRecord({1, 1})).ByteArray({1, 2}); },
         false, Previous, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = B::RecordBytes(c.record);
        IHeapBinary s(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        // The pointer starts as a separate linear transformator, so "kept the previous one",
        // "replaced" and "emptied" can be told apart by pointer.
        const ICalibrationTransformatorPtr previous = Linear(1.0, 1.0);
        ICalibrationTransformatorPtr t = previous;
        ::testing::internal::CaptureStdout();
        // Standard output is captured around the read so the log lines of the refused-text case
        // can be checked.
        const bool result = DeserializeReferenceCalibrator(s, context, t);
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(t, c.outcome == Tof ? tof : c.outcome == Previous ? previous : nullptr);
        // Counts the bytes left in the stream after the read, to compare with the case's unread
        // value.
        EXPECT_EQ(s.doGetSize() - s.doGetReadPos(), c.unread);
        // Only the refused-text case writes these log lines, which quote the text and the
        // exception message from RegistrySerialization.
        if (std::string(c.name) == "0.2 refused text") {
            EXPECT_THAT(log, HasSubstr("trying to deserialize: V3.0CCalibrator garbage"));
            EXPECT_THAT(log, HasSubstr("Failed to deserialize reference transformator. calibration-core exception: "
                                       "refused text V3.0CCalibrator garbage - assuming this is because we were trying "
                                       "to deserialize an undefined (5) transformator which is not needed anyway."));
        }
    }
    // Version 0.5 lies between the accepted 0.2 and 1.0 and makes the reader throw.
    const Bytes between = B::RecordBytes(B::TransformatorRecord({0, 5}));
    IHeapBinary s(between.data(), static_cast<std::uint32_t>(between.size()));
    ICalibrationTransformatorPtr t;
    EXPECT_EQ(What([&] { DeserializeReferenceCalibrator(s, context, t); }), "Shouldn't happen.");

    // A "CString-ASCII" text of length 0 cannot be sized.
    CbxWriter zeroText;
    // Writes a 0.2 header, then a text tag word and a length of 0.
    zeroText.Head("ReferenceCalibrator", 0, 2).U32(0xBFAB271Du).U32(0);
    const Bytes zero = zeroText.Bytes();
    IHeapBinary z(zero.data(), static_cast<std::uint32_t>(zero.size()));
    // The zero length surfaces as std::length_error, not as a BinaryFailure.
    EXPECT_THROW(DeserializeReferenceCalibrator(z, context, t), std::length_error);
}

TEST_F(CbxTest, ReferenceListCleanupAndLookup)
{
    const ICalibrationTransformatorPtr first = Tof1(1.0, 1000.0, 0.0);
    const ICalibrationTransformatorPtr last = Tof1(2.0, 1000.0, 0.0);
    const ICalibrationTransformatorPtr either = Tof1(3.0, 1000.0, 0.0);
    // Every entry is version 0.3 with a 1.0 transformator record around the given blob, so only
    // polarity, type and blob vary.
    const auto entry = [&](std::uint32_t polarity, std::uint32_t type, std::vector<unsigned char> blob) {
        return B::ReferenceEntry({0, 3}, polarity, type, B::TransformatorRecord({1, 0}, blob));
    };
    const Bytes bytes = B::RecordBytes(B::ReferenceCalibrators(
        {0, 3}, {entry(1, 0, BlobOf(first)), entry(2, 0, BlobOf(either)), entry(0, 0, {'x'}), entry(0, 5, BlobOf(last))}));
    IHeapBinary s(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    CReferenceCalibrators list;
    ::testing::internal::CaptureStdout();
    list.ExtractFromBlob(s, context);
    const std::string log = ::testing::internal::GetCapturedStdout();
    // The logged count before cleanup includes all four entries, and the count after cleanup is 2.
    EXPECT_THAT(log, HasSubstr("kvra.io.cbxReader.referenceCalibrators: read 4 reference calibrators."));
    EXPECT_THAT(log, HasSubstr("after cleanup: 2 reference calibrators."));
    EXPECT_THAT(log, HasSubstr("kvra.io.cbxReader.referenceCalibrator:  polarity = 0, msmstype = 5"));

    ASSERT_EQ(list.Entries().size(), 2U);  // polarity 2 and the refused blob are gone, the order kept
    const ICalibrationTransformatorPtr* found = nullptr;
    // All three requested types find the type 5 entry, so in these lookups the type does not
    // narrow the match to polarity 0.
    for (const std::uint32_t type : {0U, 5U, 7U}) {
        ASSERT_TRUE(list.FindReferenceCalibrator(0, type, found));
        EXPECT_EQ(*found, last);
    }
    // Either polarity gives the first surviving entry, the polarity 1 one, because the order is
    // kept.
    ASSERT_TRUE(list.FindReferenceCalibrator(kPolarityEither, 0, found));
    EXPECT_EQ(*found, first);
    EXPECT_FALSE(list.FindReferenceCalibrator(3, 0, found));
    // A failed lookup also resets the output pointer to nullptr.
    EXPECT_EQ(found, nullptr);

    // Merging takes entries while the list is empty; a second key raises.
    CReferenceCalibrators single;
    single.AddReferenceCalibrator(1, 0, first);
    CReferenceCalibrators merged;
    // Merging into an empty list takes the other list's entries and returns true.
    EXPECT_TRUE(merged.Merge(single));
    EXPECT_EQ(merged.Entries().size(), 1U);
    // A second merge into a list that already has entries throws, and so does merging the
    // two-entry list into an empty one.
    EXPECT_EQ(What([&] { merged.Merge(single); }), "for trap analyses scan modi have to be considered.");
    EXPECT_EQ(What([&] { CReferenceCalibrators().Merge(list); }), "for trap analyses scan modi have to be considered.");

    // Lists before 0.3 refuse temperature-compensated TOF2 references with a single temperature.
    for (const auto& [temperatures, refused] :
         std::vector<std::pair<std::vector<double>, bool>>{{{30.0}, true}, {{30.0, 31.0}, false}}) {
        // A version 0.1 list with one temperature-compensated TOF2 entry is refused when it has
        // one temperature and read when it has two.
        const Bytes old = B::RecordBytes(B::ReferenceCalibrators(
            {0, 1}, {entry(0, 0, BlobOf(Tof2Compensated(temperatures)))}));
        IHeapBinary o(old.data(), static_cast<std::uint32_t>(old.size()));
        EXPECT_EQ(What([&] { CReferenceCalibrators().ExtractFromBlob(o, context); }),
                  refused ? "CReferenceCalibrators::ExtractFromBlob: this CBX contains problematic information."
                          : "no exception");
    }
}

// ---------------------------------------------------------------------------------------------
// Sizes from the file are checked against the bytes left.

TEST_F(CbxTest, HugeCountsFailWithBinaryFailure)
{
    // Each head declares 0xFFFFFFFF items at the spot where its reader expects a count or a
    // length.
    const std::vector<std::pair<const char*, std::function<void(CbxWriter&)>>> heads{
        {"record list", [](CbxWriter& w) { w.Head("CLockMassCalibrationMgr", 1, 0).Bool(false).ListHeader(0xFFFFFFFFu); }},
        {"double array", [](CbxWriter& w) { w.Head("CalibrationData", 1, 0).ListHeader(0xFFFFFFFFu); }},
        {"text", [](CbxWriter& w) { w.Head("CReferenceMassList", 1, 0).U32(0xBFAB271Du).U32(0xFFFFFFFFu); }},
        {"plain mass count", [](CbxWriter& w) { w.Head("CReferenceMassList", 1, 0).Text("a").Text("b").U32(0xFFFFFFFFu); }},
        {"manager count", [](CbxWriter& w) { w.Head("CMultiCalibratorManager", 1, 0).U32(0xFFFFFFFFu); }},
    };
    for (const auto& [name, head] : heads) {
        SCOPED_TRACE(name);
        CbxWriter w;
        head(w);
        Bytes bytes = w.Bytes();
        // The padding keeps the stream non-empty, so the failure must come from comparing the
        // declared size with the 10 bytes that remain.
        bytes.resize(bytes.size() + 10, 0);  // 10 bytes left
        IHeapBinary s(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        // Structured bindings cannot be captured by a C++17 lambda, so name is captured through an
        // init-capture.
        const auto read = [&, name = name] {
            const std::string n = name;
            if (n == "record list") {
                CLockMassCalibrationMgr().ExtractFromBlob(s, context);
            } else if (n == "double array") {
                CCalibrationStatus::CalibrationData d;
                ReadCalibrationData(s, d);
            } else if (n == "manager count") {
                CMultiCalibratorManager().ExtractFromBlobClean(s);
            } else {
                CReferenceMassList().ExtractFromBlob(s);
            }
        };
        // Every oversized count has to end in BinaryFailure rather than in an allocation of that
        // size.
        EXPECT_THROW(read(), BinaryFailure);
    }

    // A length word far beyond a 20-byte file: only the 8 bytes present are read, and the records fail on them.
    CbxWriter file;
    file.U32(2).U32(0).U32(0xFFFFFFFFu).Head("CDataFileCalibrationOrganizer", 1, 2);
    auto reader = Reader();
    // The open fails with BinaryFailure and leaves the reader closed.
    EXPECT_THROW(reader->open(WriteCbx(file.Bytes())), BinaryFailure);
    EXPECT_FALSE(reader->isOpen());
}

// ---------------------------------------------------------------------------------------------
// The file.

TEST_F(CbxTest, FileLevelOutcomesAndTheirLogLines)
{
    // A directory with the expected file name, for the case that is not a regular file.
    std::filesystem::create_directories(temp.Path() / "dir" / "Calibrator.cbx");
    // The directory name contains '&' and '"' so that the quoting of the path in the log can be
    // checked.
    const std::filesystem::path missing = temp.Path() / "a&b\"c" / "Calibrator.cbx";
    struct Case {
        const char* name;
        std::function<std::filesystem::path()> path;
        const char* line;
    };
    // In the log, '&' is doubled and '"' becomes '&"', so a&b"c becomes a&&b&"c inside the
    // surrounding quotes.
    const std::string quotedMissing = "\"" + (temp.Path() / "a&&b&\"c" / "Calibrator.cbx").string() + "\"";
    const std::vector<Case> cases{
        {"missing", [&] { return missing; },
         nullptr},
        {"directory", [&] { return temp.Path() / "dir" / "Calibrator.cbx"; },
         "is not a regular file (expecting name of Calibrator.cbx)."},
        {"empty", [&] { return WriteCbx({}); }, "kvra.io.cbxReader: CBX file version = 0"},
        // A version word cut short is a short read: version 0, not the bytes that are there.
        {"one byte", [&] { return WriteCbx({2}); }, "CBX file version = 0\n"},
        {"two bytes", [&] { return WriteCbx({1, 0}); }, "CBX file version = 0\n"},
        {"three bytes", [&] { return WriteCbx({2, 0, 0}); }, "CBX file version = 0\n"},
        {"version 3", [&] { return WriteCbx(B::FileBytes({}, 3)); }, "CBX file version = 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = Reader();
        ::testing::internal::CaptureStdout();
        // Every case is a failed open that leaves the reader closed and is reported in the log,
        // not by throwing.
        EXPECT_FALSE(reader->open(c.path()));
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(reader->isOpen());
        if (c.line != nullptr) {
            EXPECT_THAT(log, HasSubstr(c.line));
        } else {
            // The missing-file case checks the whole INFO line with the escaped, quoted path.
            EXPECT_THAT(log, HasSubstr("[INFO ] kvra.io.cbxReader: Specified CBX file '" + quotedMissing + "' doesn't exist.\n"));
        }
        ICalibrationTransformatorPtr t;
        // A closed reader throws on getCalibrator instead of returning false.
        EXPECT_EQ(What([&] { reader->getCalibrator(0, CalibratorCbxReader::ePositive, t); }), "No Calibrator.cbx opened.");
    }

    auto reader = Reader();
    ::testing::internal::CaptureStdout();
    // Version 1 throws, but only after the version has been logged at DEBUG.
    EXPECT_EQ(What([&] { reader->open(WriteCbx(B::FileBytes({}, 1))); }), "Untested code path.");
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("[DEBUG] kvra.io.cbxReader: CBX file version = 1"));

    // Version 2 without records: the organizer's tag cannot be read.
    for (const Bytes& bytes : {B::FileBytes({}), Bytes{2, 0, 0, 0, 0, 0, 0, 0}}) {
        // Both forms declare version 2 and bring no record bytes, so reading the organizer's
        // 4-byte tag runs off an empty buffer.
        EXPECT_EQ(What([&] { reader->open(WriteCbx(bytes)); }),
                  "Trying to read 4 bytes from buffer of size 0 at offset 0: Binary position out of bounds");
        EXPECT_FALSE(reader->isOpen());
    }

    // Trailing bytes after the record stream change nothing.
    Bytes withTrailer = B::FileBytes(B::RecordBytes(B::Organizer(B::Spec({1, 2}))));
    withTrailer.insert(withTrailer.end(), {0xde, 0xad});
    // Two bytes after a complete organizer record do not stop the open.
    EXPECT_TRUE(reader->open(WriteCbx(withTrailer)));
    EXPECT_TRUE(reader->isOpen());
    // what() joins the prefix, message, file and line number with single spaces.
    EXPECT_EQ(CACException("message", "file.cpp", -3).what(), std::string("CACException message file.cpp -3"));
}

// A file whose read fails (EIO, as "/proc/self/mem" answers a read at its start) is said as a read that failed, with
// the system's reason, not taken for a file that ends there (version 0, not a recalibration file).
TEST_F(CbxTest, AReadThatFailsIsSaidWithTheSystemsReason)
{
    auto reader = Reader();
    try {
        // The read from /proc/self/mem must throw std::ios_base::failure with EIO, not be taken
        // for a short file.
        reader->open(std::filesystem::path("/proc/self/mem"));
        ADD_FAILURE() << "the failed read passed for a file that ends";
    } catch (const std::ios_base::failure& e) {
        EXPECT_EQ(e.code().value(), EIO) << e.what();
    }
    // The reader stays closed after the failed read.
    EXPECT_FALSE(reader->isOpen());
}

// ---------------------------------------------------------------------------------------------
// The choice per spectrum.

TEST_F(CbxTest, ChoiceOfTheCalibratorPerSpectrum)
{
    const ICalibrationTransformatorPtr reference = Tof1(5.0, 2000.0, 0.5, 10.0, 2.0);
    const ICalibrationTransformatorPtr own = Tof1(1.0, 1000.0, 0.0, 3.0, 4.0);
    const ICalibrationTransformatorPtr lockMass = Tof1(7.0, 1500.0, 0.0);
    const std::vector<unsigned char> lockBlob = BlobOf(lockMass);
    // One reference entry with polarity 0 and type 0 holding a TOF1 transformator.
    const B::Content references = B::ReferenceCalibrators(
        {0, 3}, {B::ReferenceEntry({0, 3}, 0, 0, B::TransformatorRecord({1, 0}, BlobOf(reference)))});
    const B::Content linearReference = B::ReferenceCalibrators(
        {0, 3}, {B::ReferenceEntry({0, 3}, 0, 0, B::TransformatorRecord({1, 0}, BlobOf(Linear(50.0, 0.25))))});
    // The lock-mass entry for spectrum 0 holds a blob, while the entry for spectrum 1 is empty.
    const B::Content twoLockMassEntries = B::LockMassManager({1, 1}, {B::LockMassEntry({1, 3}, &lockBlob),
                                                                      B::LockMassEntry({1, 3}, nullptr)});
    const auto adapted = [&](const ICalibrationTransformatorPtr& ref, const ICalibrationTransformatorPtr& spectrum) {
        // The expected result of adapting: the reference's functional constants combined with the
        // spectrum's own physical constants.
        return CreateTransformatorFromConstants(ref->GetFunctionalConstants(), spectrum->GetPhysicalConstants());
    };
    const ICalibrationTransformatorPtr linearOwn = Linear(1.0, 1.0);
    const ICalibrationTransformatorPtr undefined = std::make_shared<UndefinedStrategy>();

    struct Case {
        const char* name;
        B::OrganizerSpec spec;
        std::uint32_t spectrum;
        CalibratorCbxReader::EPolarity polarity;
        ICalibrationTransformatorPtr own;
        bool result;
        std::function<ICalibrationTransformatorPtr()> expected;  ///< compared with IsEqual; empty: the own one
        const char* error;
    };
    // Spectrum numbers are zero-based, but the message counts from one: asking for index 2 of a
    // 2-entry lock-mass list reports "none for spectrum 3". When the list is not in use, index 5
    // falls back to the reference instead of failing.
    const std::vector<Case> cases{
        {"reference of the polarity on the spectrum's physical constants", B::Spec({1, 2}, references), 0,
         CalibratorCbxReader::ePositive, own, true, [&] { return adapted(reference, own); }, nullptr},
        {"either polarity asked", B::Spec({1, 2}, references), 0, CalibratorCbxReader::eEither, own, true,
         [&] { return adapted(reference, own); }, nullptr},
        {"no entry of the polarity", B::Spec({1, 2}, references), 0, CalibratorCbxReader::eNegative, own,
         false, {}, nullptr},
        {"no reference calibrators", B::Spec({1, 2}), 0, CalibratorCbxReader::ePositive, own, false, {}, nullptr},
        {"no own calibrator", B::Spec({1, 2}, references), 0, CalibratorCbxReader::ePositive, nullptr, false,
         {}, nullptr},
        {"own calibrator of strategy 5", B::Spec({1, 2}, references), 0, CalibratorCbxReader::ePositive,
         undefined, false, {}, nullptr},
        {"TOF reference, linear spectrum: no conversion", B::Spec({1, 2}, references), 0,
         CalibratorCbxReader::ePositive, linearOwn, true, {}, nullptr},
        {"linear reference, linear spectrum", B::Spec({1, 2}, linearReference), 0,
         CalibratorCbxReader::ePositive, linearOwn, true, [&] { return adapted(Linear(50.0, 0.25), linearOwn); },
         nullptr},
        {"lock-mass entry in use", B::Spec({1, 2}, references, twoLockMassEntries, true),
         0, CalibratorCbxReader::ePositive, nullptr, true, [&] { return lockMass; }, nullptr},
        {"empty lock-mass entry falls back to the reference", B::Spec({1, 2}, references, twoLockMassEntries, true),
         1, CalibratorCbxReader::ePositive, own, true, [&] { return adapted(reference, own); }, nullptr},
        {"lock-mass list in use, number at its end", B::Spec({1, 2}, references, twoLockMassEntries, true),
         2, CalibratorCbxReader::ePositive, own, false, {},
         "Spectrum number out of range. <file> holds lock-mass calibrations for 2 spectra, none for spectrum 3."},
        {"lock-mass list not in use, number beyond it", B::Spec({1, 2}, references, twoLockMassEntries, false),
         5, CalibratorCbxReader::ePositive, own, true, [&] { return adapted(reference, own); }, nullptr},
        {"version 1.0 has no use-lock-mass flag", B::Spec({1, 0}, references, B::LockMassManager({1, 0}, {B::LockMassEntry({1, 2}, &lockBlob)})),
         0, CalibratorCbxReader::ePositive, own, true, [&] { return adapted(reference, own); }, nullptr},
        {"manager type 2 reads no manager record", B::WithManager(B::Spec({1, 1}, references, twoLockMassEntries, true), 2),
         0, CalibratorCbxReader::ePositive, own, true, [&] { return lockMass; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = Open(c.spec);
        // The in/out pointer starts as the case's own calibrator; cases without an expected value
        // require it to be left as it was.
        ICalibrationTransformatorPtr calibrator = c.own;
        if (c.error != nullptr) {
            // The file is named by its path.
            std::string error = c.error;
            const std::size_t file = error.find("<file>");
            if (file != std::string::npos) {
                error.replace(file, 6, (temp.Path() / "Calibrator.cbx").string());
            }
            EXPECT_EQ(What([&] { reader->getCalibrator(c.spectrum, c.polarity, calibrator); }), error);
            continue;
        }
        EXPECT_EQ(reader->getCalibrator(c.spectrum, c.polarity, calibrator), c.result);
        if (!c.expected) {
            EXPECT_EQ(calibrator, c.own);
        } else {
            ASSERT_TRUE(calibrator);
            EXPECT_TRUE(calibrator->IsEqual(c.expected()));
            // A successful result is a new object, never the stored reference itself.
            EXPECT_NE(calibrator, reference);
        }
    }
}

TEST_F(CbxTest, ProgramReaderReadsTheSerializationFactorysBlobs)
{
    // The reader of the program: the calibration framework's own serialization factory and compensator.
    const auto real = kvra::calibration::createCalibrationTransformatorFactorySerialization();
    const ICalibrationTransformatorPtr reference = Tof1(5.0, 2000.0, 0.5, 10.0, 2.0);
    const ICalibrationTransformatorPtr lockMass = Tof1(7.0, 1500.0, 0.0);
    const std::vector<unsigned char> lockBlob = B::Blob(real, lockMass);
    // The entry stores polarity 1, which this test reaches by asking for eNegative.
    const B::Content references = B::ReferenceCalibrators(
        {0, 3}, {B::ReferenceEntry({0, 3}, 1, 0, B::TransformatorRecord({1, 0}, B::Blob(real, reference)))});
    for (const bool useLockMass : {false, true}) {
        SCOPED_TRACE(useLockMass);
        CalibratorCbxReader reader;
        ASSERT_TRUE(reader.open(WriteCbx(B::FileBytes(B::RecordBytes(B::Organizer(
            B::Spec({1, 2}, references, B::LockMassManager({1, 1}, {B::LockMassEntry({1, 3}, &lockBlob)}),
                    useLockMass)))))));
        const ICalibrationTransformatorPtr own = Tof1(1.0, 1000.0, 0.0, 3.0, 4.0);
        ICalibrationTransformatorPtr calibrator = own;
        // With the lock-mass flag off, the reference is adapted to the spectrum's physical
        // constants; with it on, the lock-mass calibrator for spectrum 0 is taken.
        ASSERT_TRUE(reader.getCalibrator(0, CalibratorCbxReader::eNegative, calibrator));
        const ICalibrationTransformatorPtr expected =
            useLockMass ? lockMass
                        : CreateTransformatorFromConstants(reference->GetFunctionalConstants(), own->GetPhysicalConstants());
        EXPECT_TRUE(calibrator->IsEqual(expected));
        // Besides IsEqual, both objects must map index 250.5 to the same mass.
        EXPECT_DOUBLE_EQ(calibrator->DIndexToMass(250.5), expected->DIndexToMass(250.5));
    }
}

TEST_F(CbxTest, StrategyConversions)
{
    // TOF1 to TOF2: the factory's transformator of the calibrator's own constants.
    ICalibrationTransformatorPtr calibrator = Tof1(1.0, 1000.0, 0.0, 3.0, 4.0);
    const ICalibrationTransformatorPtr original = calibrator;
    // Conversion to TOF2 returns true with a new object that still compares equal to the original.
    EXPECT_TRUE(ConvertCalibratorStrategy(kvra::calibration::CalibrationStrategyTOF2, calibrator));
    EXPECT_NE(calibrator, original);
    EXPECT_TRUE(calibrator->IsEqual(original));
    // From this calibrator, neither temperature-compensated TOF1 nor linear can be reached, and
    // both calls return false.
    EXPECT_FALSE(ConvertCalibratorStrategy(kvra::calibration::CalibrationStrategyTOF1TemperatureCompensated, calibrator));
    EXPECT_FALSE(ConvertCalibratorStrategy(kvra::calibration::CalibrationStrategyLinear, calibrator));

    // Temperature-compensated TOF2 to temperature-compensated TOF1: c3 and c4 are dropped, the temperatures kept.
    ICalibrationTransformatorPtr tof2 = Tof2Compensated({25.0});
    ASSERT_TRUE(ConvertCalibratorStrategy(kvra::calibration::CalibrationStrategyTOF1TemperatureCompensated, tof2));
    // After the conversion the strategy is the temperature-compensated TOF1 one.
    EXPECT_EQ(tof2->GetCalibrationStrategy(), kvra::calibration::CalibrationStrategyTOF1TemperatureCompensated);
    const auto constants = std::dynamic_pointer_cast<kvra::calibration::ICalibrationConstantsFunctionalTemperatureCompensation>(
        tof2->GetFunctionalConstants());
    ASSERT_TRUE(constants);
    // The list of temperatures survives the conversion unchanged.
    EXPECT_EQ(constants->GetTemperatures(), std::vector<double>{25.0});
}

TEST_F(CbxTest, TemperatureCompensatedReferenceGoesThroughTheCompensator)
{
    const ICalibrationTransformatorPtr reference = Tof2Compensated({30.0});
    const B::Content references = B::ReferenceCalibrators(
        {0, 3}, {B::ReferenceEntry({0, 3}, 0, 0, B::TransformatorRecord({1, 0}, BlobOf(reference)))});
    // The reference is stored at 30 degrees; the spectrum's own calibrator below is at 25.
    auto reader = Open(B::Spec({1, 2}, references));

    ICalibrationTransformatorPtr calibrator = Tof2Compensated({25.0});
    ASSERT_TRUE(reader->getCalibrator(0, CalibratorCbxReader::ePositive, calibrator));
    const auto constants = std::dynamic_pointer_cast<kvra::calibration::ICalibrationConstantsFunctionalTOF2>(
        calibrator->GetFunctionalConstants());
    ASSERT_TRUE(constants);
    // F = 1 + (30 - 25) * 2 / 1e6.
    const auto referenceConstants = std::dynamic_pointer_cast<kvra::calibration::ICalibrationConstantsFunctionalTOF2>(
        reference->GetFunctionalConstants());
    // The adapted C1 is the reference's C1 divided by the factor 1.00001.
    EXPECT_NEAR(constants->GetComputationC1(), referenceConstants->GetComputationC1() / 1.00001, 1e-9);

    // A compensator that fails turns its error into the reader's message.
    ICalibrationTransformatorPtr plain = Tof1(1.0, 1000.0, 0.0);
    const auto compensator = kvra::calibration::createCalibrationTemperatureCompensator();
    // Compensated constants built with an empty temperature list, so the compensator fails on
    // them.
    const auto throwing = kvra::calibration::createCalibrationTransformatorFactory()->createTransformator(
        std::make_shared<C::CalibrationConstantsFunctionalTOF2TemperatureCompensation>(0.0, 1000.0, 0.0, 0.0, 0.0,
                                                                                     std::vector<double>{}, 1),
        std::make_shared<C::CalibrationConstantsPhysicalTOF>(0.0, 1.0));
    ICalibrationTransformatorPtr target = throwing;
    // The compensator's failure comes out as this reader message, matched up to its hint.
    EXPECT_THAT(What([&] { AdaptCalibratorToReference(target, reference, compensator); }),
                HasSubstr("CACException The analysis contains invalid internal data. The internal calibration "
                          "information is invalid. Please reload the raw data. (Hint: '"));
}

}  // namespace

}  // namespace calibrator_cbx_reader_test
