#pragma once
// The export modes of the command line ("-mode").

namespace KVRA::MRV {

/// Export modes of the command line.
enum ExportMode : int {
    ModeMzXML = 0,
    ModeMzData = 1,
    ModeMzML = 2,
    ModeJcamp = 3,
    ModeCsv = 4,
    ModeAllXml = 100,  ///< mzXML, mzData and mzML from one input
    ModeInvalid = 255,
};

}  // namespace KVRA::MRV
