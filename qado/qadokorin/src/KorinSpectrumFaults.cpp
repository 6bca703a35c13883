#include "KorinSpectrumFaults.h"

#include "qadodef/QADOException.h"

#include "calibration/CalibrationFailure.h"
#include "platform/Platform.h"

#include <new>
#include <stdexcept>
#include <system_error>

namespace KVRA::QADO::KORIN {

namespace {

/// True for an error of the machine, or one that wraps one (std::throw_with_nested).
bool IsOfTheMachine(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::length_error&) {
        // A size that no allocation takes. The readers check every count a file gives against what the file holds
        // before they size anything by it (a count beyond its text is that text's deserialization error), so this
        // is a size of the program's own, as out of memory is.
        return true;
    } catch (const std::system_error&) {
        return true;
    } catch (const CQADOFileException& file) {
        if (platform::IsShortageOfTheMachine(file.GetSystemError())) {
            return true;
        }
    } catch (...) {
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::nested_exception& wrapping) {
        return wrapping.nested_ptr() && IsOfTheMachine(wrapping.nested_ptr());
    } catch (...) {
        return false;
    }
}

}  // namespace

bool IsFaultOfSpectrumFiles(const std::exception_ptr& error)
{
    if (!error || IsOfTheMachine(error)) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const CQADOBaseException&) {
        return true;
    } catch (...) {
        return kvra::calibration::IsCalibrationFailure(error);
    }
}

std::string WithoutFunctionName(const std::string& text)
{
    const std::size_t end = text.find(": ");
    if (end == std::string::npos || end == 0) {
        return text;
    }
    const std::string head = text.substr(0, end);
    const bool qualifiedName = head.find("::") != std::string::npos && head.find(' ') == std::string::npos;
    return qualifiedName ? text.substr(end + 2) : text;
}

std::string FaultText(const std::exception& error)
{
    if (const auto* input = dynamic_cast<const CQADOInputFileException*>(&error)) {
        return DescribeFileProblem(input->GetFileName(), input->GetProblem());
    }
    if (const auto* file = dynamic_cast<const CQADOFileException*>(&error)) {
        // The message names the file, or the file field does ("<path>: not a regular file"); a field that is no
        // path says what was read ("expected 16 | read 8").
        const std::string message = WithoutFunctionName(file->GetMessage());
        const std::string name = file->GetFileName();
        if (name.empty() || message.find(name) != std::string::npos) {
            return message;
        }
        return name.find('/') != std::string::npos ? name + ": " + message : message + " (" + name + ")";
    }
    if (const auto* qado = dynamic_cast<const CQADOBaseException*>(&error)) {
        return WithoutFunctionName(qado->GetMessage());
    }
    return WithoutFunctionName(error.what());
}

std::string FilesFaultWhy(const std::string& whatIsWrong)
{
    return " whose files do not read as a spectrum (" + whatIsWrong + "): not converted";
}

bool MakeUnlessLeftOut(KorinInputsCache* files, const std::string& directory, int kind,
                       const std::function<void()>& make)
{
    if (files == nullptr) {
        make();
        return true;
    }
    if (files->IsLeftOut(directory, kind)) {
        return false;
    }
    try {
        make();
        return true;
    } catch (const std::exception& error) {
        KorinInputsCache::LeftOut reason;
        try {
            std::rethrow_if_nested(error);
        } catch (const KorinInputsCache::LeftOut& calibration) {
            reason = calibration;
        } catch (...) {
        }
        if (reason.why.empty()) {
            if (!IsFaultOfSpectrumFiles(std::current_exception())) {
                throw;
            }
            reason = {directory, FilesFaultWhy(FaultText(error))};
        }
        files->NoteLeftOut(directory, kind, std::move(reason));
        return false;
    }
}

}  // namespace KVRA::QADO::KORIN
