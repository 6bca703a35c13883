// Dorvel record stores ("analysis.zek"): opening and verifying a store file, listing every block, reading each
// block (inflated, digest checked), exact and single searches, and the summary lists.

#include "fuzz/FuzzTarget.h"
#include "plax/krs_dorvel/Dorvel.h"
#include "ztl/Binary.h"
#include "ztl/ZtlException.h"

#if defined(MAROVEX_FUZZ_REPLAY)
#include "plaxtesting/DorvelBuilder.h"
#endif

namespace {

using Dorvel::CDorvel;

constexpr std::size_t kMostBlocksRead = 256;

// Store errors (CKRSException) and platform errors (CMFCException) both belong to the foundation family.
template <class Action>
void Try(Action action)
{
    try {
        action();
    } catch (const KVRA::ZTL::GENERIC::ZTLBaseException&) {
    }
}

void ReadEverything(CDorvel& store)
{
    Dorvel::CSearchOptions every;
    every.includeHidden = 1;
    std::vector<std::uint32_t> ids;
    Try([&] { store.FindAllIDsOf(every, ids); });
    for (std::size_t i = 0; i < ids.size() && i < kMostBlocksRead; ++i) {
        Try([&] {
            Dorvel::eDataBlockType type{};
            std::uint32_t userValue = 0;
            Dorvel::CKey k1, k2, k3, k4, k5;
            KVRA::ZTL::GENERIC::CBinary data;
            bool checksumOK = false;
            store.ReadDataBlock(ids[i], type, userValue, k1, k2, k3, k4, k5, data, &checksumOK);
            // The exact search must find a block by the type and keys it was read with.
            Dorvel::CSearchOptions exact(type, k1, k2, k3, k4, k5);
            exact.includeHidden = 1;
            (void)store.FindSingleIDOf(exact, false);
        });
    }
    Try([&] { (void)store.FindSingleIDOf(every, false); });
    for (const std::uint32_t summaryType : {0x20u, 0x21u, 0x13Cu}) {
        Try([&] {
            Dorvel::CSearchOptions summaries;
            summaries.compareType = 1;
            summaries.type = summaryType;
            KVRA::ZTL::GENERIC::CBinary out;
            bool built = false;
            store.GetSummaries(summaries, out, built);
        });
    }
}

}  // namespace

MAROVEX_FUZZ_TARGET(dorvel_store)(const std::uint8_t* data, std::size_t size)
{
    const std::string path =
        marovex::fuzz::WriteScratchFile("analysis.zek", std::string_view(reinterpret_cast<const char*>(data), size));
    CDorvel* store = nullptr;
    Try([&] { store = CDorvel::GetDorvel(path, true); });
    if (store != nullptr) {
        ReadEverything(*store);
        CDorvel::ReleaseDorvel(store, true, true);
    }
    CDorvel::ClearTable();  // the next input reuses the path: no store may survive from this one
    return 0;
}

#if defined(MAROVEX_FUZZ_REPLAY)
MAROVEX_FUZZ_SEEDS(dorvel_store)()
{
    using namespace testsupport::dorvel;
    StoreBuilder sound;
    sound.AddSession(7);
    sound.AddBlock(3, MakeKeys({1, 2}), Bytes{1, 2, 3, 4});
    sound.AddBlock(0x20, MakeKeys({5}), Bytes(40, 0x5A), true);
    Block hidden;
    hidden.type = 0x21;
    hidden.keys = MakeKeys({6, std::nullopt, 8});
    hidden.payload = Bytes{9, 9, 9};
    hidden.hidden = true;
    hidden.reserve = 8;
    sound.AddBlock(hidden);
    sound.AddSession();
    sound.AddBlock(0x13C, MakeKeys({}), Bytes(16, 1));

    StoreBuilder old;
    old.AddSession().oldDirectory = true;
    old.AddBlock(5, MakeKeys({1}), Bytes{'n', 'o', 't', 'e'});

    StoreBuilder unfinished;
    unfinished.AddSession();
    unfinished.AddBlock(3, MakeKeys({1}), Bytes{1});
    unfinished.AddSession().unfinished = true;
    unfinished.AddBlock(3, MakeKeys({2}), Bytes{2}, true);

    return {{"two-sessions.zek", sound.Build()}, {"old-directory.zek", old.Build()},
            {"unfinished-session.zek", unfinished.Build()}, {"empty.zek", StoreBuilder().Build()}};
}
#endif
