// The console program: start-up registrations, then one run of the converter.

#include "marovex/CommandLine.h"
#include "marovex/ConsoleHandler.h"
#include "marovex/StartUp.h"

#include "platform/Platform.h"

#include <omp.h>

#include <exception>
#include <iostream>
#include <memory>

namespace {

// Runs before main: data-access messages are silenced, then the calibration factories and the format
// modules are registered.
[[maybe_unused]] const bool kStartedUp = [] {
    KVRA::MRV::InstallConsoleLogHandler(std::make_shared<KVRA::MRV::ConsoleHandler>());
    KVRA::MRV::RegisterTransformatorFactories();
    KVRA::MRV::RegisterDataModules();
    return true;
}();

}  // namespace

int main(int argc, char** argv)
{
    KVRA::MRV::InstallInterruptCleanup();
    KVRA::MRV::RaiseOpenFileLimitForOutputSets();
    // The calibration's parallel conversions take as many threads as the writers may: the processors the run may use
    // and its CPU quota, unless OMP_NUM_THREADS says otherwise.
    if (!platform::GetEnv("OMP_NUM_THREADS")) {
        omp_set_num_threads(static_cast<int>(platform::AllowedCores()));
    }
    try {
        return KVRA::MRV::RunConverter(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "Fatal Error: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "Fatal Error: unknown exception" << std::endl;
    }
    return 1;
}
