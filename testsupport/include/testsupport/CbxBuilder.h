#pragma once
// "Calibrator.cbx" files for tests (shared test-support library; for suites that link ztl and calibration_core):
// a writer of the file's field forms (record heads, "CArray" lists, texts, byte arrays) and writers of every
// record in each of its versions, so that readers can be fed both well-formed and damaged files.
//
// Transformators are written in blob or text form by a serialization factory the caller hands in.

#include "calibration/ICalibrationTransformatorFactory.h"
#include "ztl/BinaryArchive.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class CbxWriter {
public:
    using Content = std::function<void(CbxWriter&)>;

    /// Record tag (the hash of `record`) and version.
    CbxWriter& Head(const char* record, std::uint16_t major, std::uint16_t minor)
    {
        m_binary << KVRA::ZTL::GENERIC::CMagicNumber(record, false)
                 << KVRA::ZTL::GENERIC::CVersionNumber(major, minor);
        return *this;
    }
    CbxWriter& U32(std::uint32_t value) { return Put(value); }
    CbxWriter& U16(std::uint16_t value) { return Put(value); }
    CbxWriter& U8(std::uint8_t value) { return Put(value); }
    CbxWriter& F64(double value) { return Put(value); }
    CbxWriter& Bool(bool value)
    {
        m_binary << value;
        return *this;
    }
    /// "CString-ASCII" text.
    CbxWriter& Text(const std::string& text)
    {
        m_binary << text;
        return *this;
    }
    /// "std_string_ascii" text.
    CbxWriter& StdText(const std::string& text)
    {
        m_binary << KVRA::ZTL::GENERIC::StdStringTag() << static_cast<std::uint32_t>(text.size());
        for (const char c : text) {
            m_binary << static_cast<std::uint8_t>(c);
        }
        return *this;
    }
    /// "CArray" and a count, ahead of a list of records or values.
    CbxWriter& ListHeader(std::uint32_t count)
    {
        m_binary << KVRA::ZTL::GENERIC::ArrayTag() << count;
        return *this;
    }
    CbxWriter& ByteArray(const std::vector<unsigned char>& bytes)
    {
        ListHeader(static_cast<std::uint32_t>(bytes.size()));
        for (const unsigned char b : bytes) {
            U8(b);
        }
        return *this;
    }
    CbxWriter& Doubles(const std::vector<double>& values) { return Values(values); }
    CbxWriter& Floats(const std::vector<float>& values) { return Values(values); }
    CbxWriter& U32s(const std::vector<std::uint32_t>& values) { return Values(values); }
    /// A list of records, each written by `content`.
    CbxWriter& RecordList(const std::vector<Content>& records)
    {
        ListHeader(static_cast<std::uint32_t>(records.size()));
        for (const Content& record : records) {
            record(*this);
        }
        return *this;
    }
    CbxWriter& With(const Content& content)
    {
        if (content) {
            content(*this);
        }
        return *this;
    }

    std::vector<std::uint8_t> Bytes() const { return m_binary.GetBuffer(); }

private:
    template <class T>
    CbxWriter& Put(T value)
    {
        m_binary << value;
        return *this;
    }
    template <class T>
    CbxWriter& Values(const std::vector<T>& values)
    {
        ListHeader(static_cast<std::uint32_t>(values.size()));
        for (const T value : values) {
            Put(value);
        }
        return *this;
    }

    KVRA::ZTL::GENERIC::CBinary m_binary;
};

/// Writers of the records of "Calibrator.cbx", each in the version it is given; nested records come as contents.
namespace cbx {

using Content = CbxWriter::Content;
using Version = std::pair<std::uint16_t, std::uint16_t>;

inline std::vector<unsigned char> Blob(const kvra::calibration::ICalibrationTransformatorFactorySerializationPtr& factory,
                                       const kvra::calibration::ICalibrationTransformatorPtr& transformator)
{
    std::vector<unsigned char> blob;
    factory->SerializeToBlob(transformator, blob);
    return blob;
}

/// "CDateTimeTZI" around "CDateTime"; the version is given to both.
inline Content DateTime(Version version = {1, 0})
{
    return [version](CbxWriter& w) {
        w.Head("CDateTimeTZI", version.first, version.second).Head("CDateTime", version.first, version.second);
        w.U16(30500).U8(12).U8(9).U8(13).U8(12).U16(2026).Bool(true).U16(60);
    };
}

/// "CalibrationData" with the float array stored as doubles before 0.3.
inline Content CalibrationData(Version version, const std::vector<double>& floats = {1.5, 2.25})
{
    return [version, floats](CbxWriter& w) {
        w.Head("CalibrationData", version.first, version.second);
        w.Doubles({1.0}).Doubles({2.0}).Doubles({3.0}).Doubles({4.0});
        if (version < Version{0, 3}) {
            w.Doubles(floats);
        } else {
            w.Floats(std::vector<float>(floats.begin(), floats.end()));
        }
        w.Doubles({5.0}).F64(0.5);
        if (!(version < Version{1, 0})) {
            w.F64(0.75).F64(1.25);
        }
    };
}

/// "CalibrationQualityCheck" 0.2: the blob, arrays {1}, {2}, the value 7, then arrays {5}, {6}, {3}, {4} as stored.
inline Content QualityCheck(Version version, std::vector<unsigned char> blob = {})
{
    return [version, blob](CbxWriter& w) {
        w.Head("CalibrationQualityCheck", version.first, version.second);
        if (version == Version{0, 1}) {
            w.Text("quality");
            return;
        }
        w.ByteArray(blob).Doubles({1.0}).Doubles({2.0}).F64(7.0).Doubles({5.0}).Doubles({6.0}).Doubles({3.0}).Doubles(
            {4.0});
    };
}

/// Transformator record "ReferenceCalibrator": 0.2 holds `text`, 1.0 `blob`; other versions only their head
/// (1.1 is followed by `trailing`, which a reader must leave unread).
inline Content TransformatorRecord(Version version, std::vector<unsigned char> blob = {}, std::string text = {})
{
    return [version, blob, text](CbxWriter& w) {
        w.Head("ReferenceCalibrator", version.first, version.second);
        if (version == Version{0, 2}) {
            w.Text(text);
        } else if (version == Version{1, 0}) {
            w.ByteArray(blob);
        }
    };
}

/// "CCalibrationStatus" with every field its version has; `blob` fills the two blob transformators.
inline Content Status(Version version, std::vector<unsigned char> blob = {})
{
    return [version, blob](CbxWriter& w) {
        w.Head("CCalibrationStatus", version.first, version.second);
        if (!(version < Version{0, 3})) {
            w.U32(3).Text("status");
        }
        w.Text("spectrum 1").U32s({1, 2});
        if (version < Version{1, 1}) {
            return;
        }
        w.ByteArray(blob).ByteArray(blob).U32(1).Text("label");
        w.RecordList({CalibrationData({1, 0})});
        w.With(DateTime());
        if (!(version < Version{1, 2})) {
            w.With(DateTime());
        }
        w.U32(0).U32(0);
        w.With(QualityCheck({0, 2}, blob));
        w.With(TransformatorRecord({1, 0}, blob)).With(TransformatorRecord({1, 0}, blob));
        if (!(version < Version{1, 3})) {
            w.Text("spectrum id").Text("chromatogram id");
        }
    };
}

/// "CCalibrationStati" 0.1 with the given status records.
inline Content StatusContainer(std::vector<Content> statuses = {}, Version version = {0, 1})
{
    return [statuses, version](CbxWriter& w) {
        w.Head("CCalibrationStati", version.first, version.second).RecordList(statuses);
    };
}

/// Entry "ReferenceCalibrator": polarity, MS/MS type and the version's transformator form (0.3: `transformator`).
inline Content ReferenceEntry(Version version, std::uint32_t polarity, std::uint32_t msmsType, Content transformator)
{
    return [=](CbxWriter& w) {
        w.Head("ReferenceCalibrator", version.first, version.second).U32(polarity).U32(msmsType);
        if (version == Version{0, 1}) {
            w.Text("entry");
        } else if (version == Version{0, 2}) {
            w.ByteArray({1, 2, 3});
        } else {
            w.With(transformator);
        }
    };
}

/// "CReferenceCalibrators" with its entries and, from 0.2, `container` (an empty container when not given).
inline Content ReferenceCalibrators(Version version, std::vector<Content> entries, Content container = {})
{
    return [=](CbxWriter& w) {
        w.Head("CReferenceCalibrators", version.first, version.second).RecordList(entries);
        if (!(version < Version{0, 2})) {
            w.With(container ? container : StatusContainer());
        }
    };
}

/// "CReferenceMassList" with `count` entries (from 1.0 with their second text).
inline Content ReferenceMassList(Version version, std::uint32_t count = 2)
{
    return [=](CbxWriter& w) {
        w.Head("CReferenceMassList", version.first, version.second).Text("APCI").Text("list");
        w.U32(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            w.Text("mass " + std::to_string(i)).F64(100.0 + i).U32(i);
            if (version == Version{1, 0}) {
                w.Text("note");
            }
        }
    };
}

/// "CVTMethodMSLockMassRecalibrationParams": value 1 = 0.25, value 2 = 50 where the version has it.
inline Content LockMassParameters(Version version, Content massList = ReferenceMassList({1, 0}))
{
    return [=](CbxWriter& w) {
        w.Head("CVTMethodMSLockMassRecalibrationParams", version.first, version.second).F64(0.25).With(massList);
        if (version == Version{0, 2} || version == Version{0, 3}) {
            w.Bool(true);
        }
        if (!(version < Version{0, 3})) {
            w.F64(50.0).U32(9);
        }
    };
}

/// "CLockMassCalibrationMgr::CCalibrationData": with a calibration in the version's form when `calibration` is
/// given (1.0: a text, 1.1 to 1.3: the blob), and below 1.3 a status record when `status` is given.
inline Content LockMassEntry(Version version, const std::vector<unsigned char>* calibration, Content status = {})
{
    const bool has = calibration != nullptr;
    std::vector<unsigned char> blob = has ? *calibration : std::vector<unsigned char>();
    return [=](CbxWriter& w) {
        w.Head("CLockMassCalibrationMgr::CCalibrationData", version.first, version.second).U32(has ? 1 : 0);
        if (has) {
            if (version == Version{1, 0}) {
                w.Text("calibration text");
            } else {
                w.ByteArray(blob);
            }
        }
        if (version < Version{1, 3}) {
            w.U32(status ? 1 : 0).With(status);
        }
    };
}

/// "CLockMassCalibrationMgr" with optional parameters, the entries and, from 1.1, an empty container.
inline Content LockMassManager(Version version, std::vector<Content> entries, Content parameters = {})
{
    return [=](CbxWriter& w) {
        w.Head("CLockMassCalibrationMgr", version.first, version.second).Bool(static_cast<bool>(parameters));
        w.With(parameters).RecordList(entries);
        if (version == Version{1, 1}) {
            w.With(StatusContainer());
        }
    };
}

/// The organizer record. `manager` (up to 1.1) writes field 5 onwards when given: true, the type and the manager
/// record; without it field 5 is false.
struct OrganizerSpec {
    Version version{1, 2};
    Content referenceCalibrators;  ///< field 2 is true when given
    Content lockMass = LockMassManager({1, 0}, {});
    std::uint32_t managerType = 0;
    bool hasManager = false;
    bool useLockMass = false;
};

/// The organizer of the given fields; manager fields as after construction.
inline OrganizerSpec Spec(Version version, Content referenceCalibrators = {},
                          Content lockMass = LockMassManager({1, 0}, {}), bool useLockMass = false)
{
    OrganizerSpec spec;
    spec.version = version;
    spec.referenceCalibrators = std::move(referenceCalibrators);
    spec.lockMass = std::move(lockMass);
    spec.useLockMass = useLockMass;
    return spec;
}

/// The same with a calibrator manager of `type` (0 single, 1 multi, any other: no record).
inline OrganizerSpec WithManager(OrganizerSpec spec, std::uint32_t type)
{
    spec.hasManager = true;
    spec.managerType = type;
    return spec;
}

inline Content Organizer(const OrganizerSpec& spec)
{
    return [spec](CbxWriter& w) {
        w.Head("CDataFileCalibrationOrganizer", spec.version.first, spec.version.second);
        w.Bool(static_cast<bool>(spec.referenceCalibrators)).With(spec.referenceCalibrators).With(spec.lockMass);
        if (!(Version{1, 1} < spec.version)) {
            w.Bool(spec.hasManager);
            if (spec.hasManager) {
                w.U32(spec.managerType);
                if (spec.managerType == 0) {
                    w.Head("CSingleCalibratorManager", 1, 1).ByteArray({9, 9});
                } else if (spec.managerType == 1) {
                    w.Head("CMultiCalibratorManager", 1, 0).U32(2).ByteArray({1}).ByteArray({2, 3});
                }
            }
        }
        if (!(spec.version < Version{1, 1})) {
            w.Bool(spec.useLockMass);
        }
    };
}

/// The bytes of a whole file: version, second word, the length of the record stream and the stream.
inline std::vector<std::uint8_t> FileBytes(const std::vector<std::uint8_t>& stream, std::uint32_t version = 2)
{
    CbxWriter w;
    w.U32(version).U32(0x12345678).U32(static_cast<std::uint32_t>(stream.size()));
    std::vector<std::uint8_t> bytes = w.Bytes();
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

inline std::vector<std::uint8_t> RecordBytes(const Content& record)
{
    CbxWriter w;
    w.With(record);
    return w.Bytes();
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace cbx
}  // namespace testsupport
