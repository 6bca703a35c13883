// Controlled vocabularies in the OBO flat-file format ("psi-ms.obo", "unit.obo"): reading a file and looking up
// every term, following obsolete terms to their replacements.

#include "fuzz/FuzzTarget.h"
#include "marovex/ControlledVocabulary.h"

namespace {

// This caps the loop so that a file with very many terms costs at most 4096 iterations, each doing
// two lookups.
constexpr std::size_t kMostLookups = 4096;

}  // namespace

MAROVEX_FUZZ_TARGET(obo_vocabulary)(const std::uint8_t* data, std::size_t size)
{
    // The input is written to a scratch file named psi-ms.obo, and the vocabulary is built from
    // that path.
    const KVRA::MRV::ControlledVocabulary vocabulary(
        marovex::fuzz::WriteScratchFile("psi-ms.obo", std::string_view(reinterpret_cast<const char*>(data), size)));
    // Each term's replacedBy is looked up as well as its id. In the seed, MS:0000002 and
    // MS:0000003 replace each other, a cycle these lookups must get through.
    for (std::size_t i = 0; i < vocabulary.terms.size() && i < kMostLookups; ++i) {
        (void)vocabulary.Lookup(vocabulary.terms[i].id);
        (void)vocabulary.Lookup(vocabulary.terms[i].replacedBy);
    }
    (void)vocabulary.Lookup("MS:1000031");
    // The result of the lookup of MS:1000031 is not checked.
    return 0;
}

MAROVEX_FUZZ_SEEDS(obo_vocabulary)()
{
    using marovex::fuzz::ToBytes;
    // The seeds are an MS file with header remarks, a live term, an obsolete term pointing to it,
    // a two-term replacement cycle and a Typedef stanza, plus a unit file with CRLF line ends,
    // whitespace after an id and a repeated id.
    return {
        {"ms.obo", ToBytes("format-version: 1.2\n"
                           "data-version: 4.1.30\n"
                           "date: 01:03:2024 12:00\n"
                           "remark: namespace: MS\n"
                           "remark: namespace: PEFF\n"
                           "remark: version: 4.1.30\n"
                           "remark: release date: 2024-03-01\n"
                           "remark: URI: https://example.org/ms.obo\n"
                           "\n"
                           "[Term]\n"
                           "id: MS:1000031\n"
                           "name: instrument model\n"
                           "def: \"Instrument model name not including the vendor's name.\" [PSI:MS]\n"
                           "synonym: \"model\" EXACT []\n"
                           "\n"
                           "[Term]\n"
                           "id: MS:0000001\n"
                           "name: old term\n"
                           "is_obsolete: true\n"
                           "replaced_by: MS:1000031\n"
                           "\n"
                           "[Term]\n"
                           "id: MS:0000002\n"
                           "is_obsolete: true\n"
                           "replaced_by: MS:0000003\n"
                           "\n"
                           "[Term]\n"
                           "id: MS:0000003\n"
                           "is_obsolete: true\n"
                           "replaced_by: MS:0000002\n"
                           "\n"
                           "[Typedef]\n"
                           "id: part_of\n"
                           "name: part_of\n")},
        {"unit-crlf.obo", ToBytes("format-version: 1.2\r\n"
                                  "data-version: releases/2024-01-01\r\n"
                                  "namespace-id-rule: * UO:$sequence(7,0,9999999)$\r\n"
                                  "\r\n"
                                  "[Term]\r\n"
                                  "id: UO:0000010 \t\r\n"
                                  "name: second\r\n"
                                  "[Term]\r\n"
                                  "id: UO:0000010\r\n"
                                  "name: duplicate id\r\n")},
    };
}
