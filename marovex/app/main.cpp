// The console program: start-up registrations, then one run of the converter.

#include "marovex/CommandLine.h"
#include "marovex/ConsoleHandler.h"
#include "marovex/StartUp.h"

#include "calibration/utilities/transformationfunctors/TransformationFunctors.h"
#include "platform/Platform.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>

namespace {

// Ends the program for an error that leaves one of its static initialisations (out of memory while the constant
// texts of a library are made): its line on standard error and status 1, as an error that reaches main, not an
// abort. Writes without allocating.
[[noreturn]] void EndStartUp() noexcept
{
    const char* what = "unknown exception";
    try {
        if (const std::exception_ptr error = std::current_exception()) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
    }
    const auto say = [](const char* text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); };
    say("Fatal Error: ");
    say(what);
    say("\n");
    std::_Exit(1);
}

// Made before every other static object of the program (init_priority 101): EndStartUp ends the program for an
// error of its static initialisation, until main gives the handler back.
struct StartUpTermination {
    StartUpTermination() : previous(std::set_terminate(&EndStartUp)) {}
    std::terminate_handler previous;
};
StartUpTermination g_startUpTermination __attribute__((init_priority(101)));

// What ended the start-up before main (the machine out of memory): main reports it instead of running.
std::exception_ptr g_startUpFailure;

// Runs before main: data-access messages are silenced, then the calibration factories and the format
// modules are registered. An error cannot leave a static initialisation without ending the program unreported:
// it is kept for main.
[[maybe_unused]] const bool kStartedUp = [] {
    try {
        KVRA::MRV::InstallConsoleLogHandler(std::make_shared<KVRA::MRV::ConsoleHandler>());
        KVRA::MRV::RegisterTransformatorFactories();
        KVRA::MRV::RegisterDataModules();
        return true;
    } catch (...) {
        g_startUpFailure = std::current_exception();
        return false;
    }
}();

}  // namespace

int main(int argc, char** argv)
{
    std::set_terminate(g_startUpTermination.previous);
    try {
        if (g_startUpFailure) {
            std::rethrow_exception(g_startUpFailure);
        }
        KVRA::MRV::InstallInterruptCleanup();
        KVRA::MRV::RaiseOpenFileLimitForOutputSets();
        // The calibration's parallel conversions take as many threads as the writers may: the processors the run may
        // use and its CPU quota.
        kvra::calibration::Functors::SetThreadCount(platform::AllowedCores());
        return KVRA::MRV::RunConverter(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "Fatal Error: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "Fatal Error: unknown exception" << std::endl;
    }
    return 1;
}
