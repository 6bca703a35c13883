// XML peak lists: loading a file, every getter, and the document text written back and read again.

#include "fuzz/FuzzTarget.h"
#include "qadodef/QADOException.h"
#include "qadoxml/XMLPeakList.h"
#include "qadoxml/XmlDocument.h"

#include <cstdlib>
#include <functional>
#include <locale>
#include <sstream>
#include <typeinfo>

namespace {

using KVRA::QADO::CXMLPeakList;

// Every value the getters deliver, as one text; a getter's documented refusal (std::bad_cast for a value that
// does not convert, error 81 for a document without "pklist") is part of the text.
std::string Snapshot(CXMLPeakList& list)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::hexfloat;
    auto get = [&out](const std::function<void()>& getter) {
        try {
            getter();
        } catch (const std::bad_cast&) {
            out << "<bad_cast>";
        } catch (const KVRA::QADO::CQADOXMLException&) {
            out << "<no pklist>";
        }
        out << '\n';
    };
    std::uint32_t count = 0;
    std::string text;
    std::int32_t number = 0;
    double mass = 0.0;
    bool flag = false;
    get([&] { out << list.GetNumberOfPeaks(count) << count; });
    get([&] { out << list.GetCreator(text) << text; });
    get([&] { out << list.GetDateTime(text) << text; });
    get([&] { out << list.GetNumberOfSummedSpectra(number) << number; });
    get([&] { out << list.GetSpectrumID(text) << text; });
    get([&] { out << list.GetParentMass(mass) << mass; });
    get([&] { out << list.GetParentCharge(number) << number; });
    get([&] { out << list.GetFragmentAllFlag(flag) << flag; });
    get([&] { out << list.GetFragmentNonFlag(flag) << flag; });
    get([&] {
        std::vector<KVRA::QADO::CAttribMap<double>> peaks;
        out << list.GetAllPeaks(peaks);
        for (const auto& peak : peaks) {
            for (const auto& [name, value] : peak) {
                out << ' ' << name << '=' << value;
            }
            out << ';';
        }
    });
    return out.str();
}

}  // namespace

MAROVEX_FUZZ_TARGET(qadoxml_peaklist)(const std::uint8_t* data, std::size_t size)
{
    CXMLPeakList list(CXMLPeakList::OpenRead);
    try {
        list.Load(marovex::fuzz::WriteScratchFile("pklist.xml", std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const KVRA::QADO::CQADOXMLException&) {
        return 0;  // unreadable or not well-formed
    }
    // A peak list that was read, saved and read again delivers the same values.
    const std::string values = Snapshot(list);
    const std::string saved = (marovex::fuzz::ScratchDirectory() / "pklist-saved.xml").string();
    CXMLPeakList again(CXMLPeakList::OpenRead);
    if (!list.Save(saved) || !again.Load(saved) || Snapshot(again) != values) {
        std::abort();
    }
    // Rewriting the peaks from the values read keeps the document readable.
    try {
        std::vector<KVRA::QADO::CAttribMap<double>> peaks;
        list.GetAllPeaks(peaks);
        list.SetAllPeaks(peaks);
        (void)Snapshot(list);
    } catch (const std::bad_cast&) {
    } catch (const KVRA::QADO::CQADOXMLException&) {
    }
    return 0;
}

MAROVEX_FUZZ_SEEDS(qadoxml_peaklist)()
{
    CXMLPeakList full(CXMLPeakList::OpenNew);
    full.SetCreator("marovex");
    full.SetDateTime("2024-03-01T12:30:45.125+01:00");
    full.SetNumberOfSummedSpectra(250);
    full.SetSpectrumID("scan=17");
    full.SetParentMass(1234.5678);
    full.SetParentCharge(2);
    full.SetFragmentAllFlag(true);
    full.SetFragmentNonFlag(false);
    full.AddPeak({{"mass", 500.25}, {"intens", 1.5e6}, {"sn", 12.75}, {"meth", 3.0}, {"type", 1.0}});
    full.AddPeak({{"mass", 750.125}, {"intens", 250.0}, {"reso", 18000.0}});
    full.AddPeak({{"mass", 1001.0}});
    CXMLPeakList empty(CXMLPeakList::OpenNew);
    using marovex::fuzz::ToBytes;
    return {
        {"full.xml", ToBytes(full.GetDocumentText())},
        {"empty.xml", ToBytes(empty.GetDocumentText())},
        {"latin1.xml", ToBytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<pklist creator=\"M\xE4rz\" shots=\"+3\">"
                               "<pk><mass> 1.5 </mass><meth>-1</meth></pk></pklist>\n")},
    };
}
