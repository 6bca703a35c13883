#pragma once
// What the program sets up before its entry point runs: the data-access log handler, the calibration
// factories and the format modules.

#include "qadogeneric/QADOForward.h"
#include "qadokorin/KorinCalibration.h"

#include <functional>
#include <memory>
#include <vector>

namespace KVRA::QADO {
class CQADOLogHandler;
}

namespace KVRA::MRV {

/// Keeps `handler` for the life of the process, installs it into the data-access log facility and sets
/// the facility's level to 1.
void InstallConsoleLogHandler(std::shared_ptr<QADO::CQADOLogHandler> handler);

/// Creation functions of the two calibration factories, and the QPX correction decorator of KORIN spectra.
struct CalibrationFactoryCreators {
    std::function<kvra::calibration::ICalibrationTransformatorFactorySerializationPtr()> serialization;
    std::function<kvra::calibration::ICalibrationTransformatorFactoryPtr()> transformator;
    QADO::KORIN::QPXDecorator qpxDecorator;
};

/// Creates the serialization factory and installs it, then the transformator factory as the compatibility
/// factory, then installs the QPX decorator for the KORIN module. What is not given is skipped. A
/// std::exception on the way is printed with its text and ends the registration; out of memory (std::bad_alloc) is
/// raised.
class TransformatorFactoryRegistrar {
public:
    explicit TransformatorFactoryRegistrar(const CalibrationFactoryCreators& creators);
};

/// The calibration factories this program is built with: the serialization factory and the transformator
/// factory of the calibration framework, and the framework's QPX correction (the set's polynomial over the
/// spectrum's transformator, switched on or off by the set's use flag).
CalibrationFactoryCreators BuiltInCalibrationFactories();

/// Registers the factories of BuiltInCalibrationFactories.
void RegisterTransformatorFactories();

/// The registration of one format module.
struct DataModuleRegistration {
    const char* failureLine;             ///< printed, followed by an empty line, when registration fails
    std::function<bool()> registerModule;  ///< empty: the module is not built into this program
};

/// The TQF, ZEK and KORIN modules, in this order. A module that is not built into this program has no
/// registration function; opening an analysis of its format then fails with "no module registered".
std::vector<DataModuleRegistration> BuiltInDataModules();

/// Runs the registrations in order; each one that returns false prints its line and an empty line.
void RegisterDataModules(const std::vector<DataModuleRegistration>& modules);
/// Registers the built-in modules.
void RegisterDataModules();

/// From here on SIGINT, SIGTERM and SIGHUP, and SIGPIPE (the reader of the standard output went away) and SIGXFSZ
/// (a write beyond the file size limit), remove the temporary files of the outputs being written and end the
/// program with the exit code 128 + the signal. A signal the program was started to ignore stays ignored: a write
/// then fails with EPIPE or EFBIG, which ends the output being written as an error of that output.
void InstallInterruptCleanup();

/// Raises the soft limit of open descriptors (RLIMIT_NOFILE) within the hard one, up to what lets a CSV set hold its
/// finished files until they are stored in full batches; the limit as the system sets it (often 1,024) halves the
/// batches and makes storing a set on a disk wait for many more journal commits. A limit that cannot be raised is
/// kept: the batches are then smaller.
void RaiseOpenFileLimitForOutputSets();

}  // namespace KVRA::MRV
