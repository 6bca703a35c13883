#pragma once
// Which errors met while a spectrum of an opened KORIN tree is made are faults of that spectrum's own files, and the
// words that name such a spectrum: a fault of its files (everything below its folder and the files its parameters
// name: missing, empty, cut short, garbled, of the wrong kind or unreadable) costs the spectrum alone, which is left
// out and named; an error of the machine (out of memory, out of descriptors) ends the conversion.

#include "qadokorin/KorinInputsCache.h"

#include <exception>
#include <functional>
#include <string>

namespace KVRA::QADO::KORIN {

/// True for an error of the spectrum's own files: an error of the data-access layer (its parameter files, marker,
/// data file and the files its parameters name say what is wrong with them by these) or of the calibration its
/// constants make (kvra::calibration::IsCalibrationFailure). False for an error of the machine: out of memory (or a
/// size no allocation can take), a system call that failed (std::system_error), a file that did not open because the
/// machine ran short (CQADOFileException::GetSystemError, platform::IsShortageOfTheMachine), an error that wraps one
/// of these, and anything else.
bool IsFaultOfSpectrumFiles(const std::exception_ptr& error);

/// The text of an error without the qualified function name its message may begin with ("CKOrinUtil::Read: ").
std::string WithoutFunctionName(const std::string& text);

/// What a fault of the spectrum's files says is wrong, naming the file: "<path> holds no point count TD".
std::string FaultText(const std::exception& error);

/// The words that name a spectrum its files cannot make, read on from its number: " whose files do not read as a
/// spectrum (<what is wrong>): not converted".
std::string FilesFaultWhy(const std::string& whatIsWrong);

/// Makes what the spectrum of `kind` in `directory` needs (its type, or the spectrum itself) by `make`. Where that
/// meets a fault of the spectrum's own files (IsFaultOfSpectrumFiles; a calibration its files cannot make says why
/// in a KorinInputsCache::LeftOut nested in its error), the spectrum is left out, noted in `files` with its folder
/// and why, and the answer is false; a spectrum left out before answers false at once. Any other error is raised.
/// Without a tree (`files` null: a spectrum read on its own) every error is raised.
bool MakeUnlessLeftOut(KorinInputsCache* files, const std::string& directory, int kind,
                       const std::function<void()>& make);

}  // namespace KVRA::QADO::KORIN
