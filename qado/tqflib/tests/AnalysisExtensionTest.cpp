/*
 * Tests the analysis read extension on an "extension.tqf" that grows while it is read. The first
 * test appends records of two types and asks the reader only for the double collections, keyed by
 * lowered type guid. It then appends more records and updates the list, and checks that a record
 * still being written is held back until it is completed. The second test checks that opening a
 * directory without the file throws a file exception naming the path.
 */
#include "tqflib/TqfAnalysisExtension.h"

#include "TqfTestSupport.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "testsupport/TempDir.h"
#include "testsupport/TqfExtensionFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace analysis_extension_test {

using namespace tqftest;
using testsupport::TempDir;

namespace {

// The container guid the reader is expected to report for the file the helper writes.
const KVRA::ZTL::GENERIC::CGuid kContainer("00112233-4455-6677-8899-aabbccddeeff");

using ExtensionFile = testsupport::TqfExtensionFile;

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower on a negative char is undefined. The
    // lowered guid text is the type key that GetAnonymousData is queried with.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

TEST(TqfAnalysisExtension, CollectsRecordsByTypeAndReadsOnWhileTheFileGrows)
{
    TempDir dir;
    ExtensionFile file(dir.File("extension.tqf"));
    ParameterValueCollectionEx<double> doubles;
    doubles.Add(7, 1.5);
    ParameterValueCollectionEx<std::int32_t> ints;
    ints.Add(3, 4);
    file.Append(doubles, 1);
    file.Append(ints, 2);

    const auto reader = CreateAnalysisReadExtension(dir.Path().string());
    EXPECT_TRUE(reader->IsAcquisitionRunning());
    std::string guid;
    reader->GetGuid(guid);
    EXPECT_EQ(kContainer.ToString(), guid);

    AnonymousDataList list;
    // An update right after creation is expected to report no new records.
    EXPECT_FALSE(reader->UpdateAnonymousData(list));
    ASSERT_TRUE(reader->GetAnonymousData(list, Lower(doubles.GetTypeGuid().ToString())));
    ASSERT_EQ(1u, list.size());
    // Each entry pairs the number passed to Append with its record. The ints record, number 2, is
    // of another type and is not listed.
    EXPECT_EQ(1u, list[0].first);
    ParameterValueCollectionEx<double> read;
    list[0].second->Deserialize(read);
    EXPECT_EQ(doubles, read);

    // Two matching records appended: exactly those two are added.
    file.Append(doubles, 3);
    file.Append(ints, 4);
    file.Append(doubles, 5);
    EXPECT_TRUE(reader->UpdateAnonymousData(list));
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(3u, list[1].first);
    EXPECT_EQ(5u, list[2].first);
    // A record still being written is read once it is complete.
    file.Append(doubles, 6, 7);
    // The record appended with 6 and 7 is expected not to count until Complete finishes it, so the
    // list stays at three.
    reader->UpdateAnonymousData(list);
    EXPECT_EQ(3u, list.size());
    file.Complete();
    reader->UpdateAnonymousData(list);
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ(6u, list[3].first);
}

TEST(TqfAnalysisExtension, AMissingFileIsAnOpenError)
{
    TempDir dir;
    try {
        CreateAnalysisReadExtension(dir.Path().string());
        FAIL() << "no exception";
    } catch (const CQADOFileException& e) {
        EXPECT_EQ(120, e.GetCode());
        EXPECT_EQ("opening " + dir.File("extension.tqf") + " for reading failed", e.GetMessage());
    }
}

}  // namespace analysis_extension_test
