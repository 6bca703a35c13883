#pragma once
// What the readers of parameter files share once a file's text is read (KorinParameterFiles.cpp).

#include "KorinText.h"
#include "qadokorin/KorinParameterFiles.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace KVRA::QADO::KORIN {

/// The checks of a whole-file read of the parameter file `path`: an empty file raises CQADOContentException 122,
/// a read that failed or gave nothing CQADOFileException 100 ("expected <length> | read <bytes>"); both name it.
void CheckParameterFileRead(const std::string& path, std::int64_t length, bool read, std::size_t bytesRead);

/// Adds the "##$" records of a parameter text (line ends LF) to the map, the key of each value written noted in
/// `written` (when given); false when it holds none before its "##END=".
bool AddParameterRecords(ParameterMap& map, const std::string& text, WrittenKeys* written = nullptr);

/// Hands `path` to the input-open observer (SetInputOpenObserver), when there is one: the module opens it.
void NoteInputOpen(const std::string& path);

/// CQADOInputFileException 98 naming the input file `path` that did not open with the system's error `error` (0:
/// unknown), after `what` ("<what>: <path> cannot be opened: <the system's text>"); GetSystemError gives `error`.
[[noreturn]] void RaiseNotOpened(const std::string& path, int error, const std::string& what);

/// A whole number (else the boolean words as 1 or 0) read from a value text as a whole (WholeValue, KorinText.h).
WholeValue ReadWholeInt(int& value, const std::string& text);

/// The first line of a marker text, without its line end.
std::string FirstLineOf(const std::string& text);

}  // namespace KVRA::QADO::KORIN
