#pragma once
// Accessor of a KORIN parameter table (a working copy of the compiled-in table) and the JCAMP-style writer
// of its parameter files.
//
// Threads: numbers given as text are converted through one buffer shared by all accessors, so parameters
// must never be stored from two threads at the same time. Nothing is locked.

#include "korinio/ParameterTable.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace KVRA::KORINIO {

/// A value text that does not fit the workspace.
class CTarvelIOException : public std::runtime_error {
public:
    CTarvelIOException(const std::string& message, const std::string& parameterName)
        : std::runtime_error(message + parameterName), m_message(message), m_parameterName(parameterName)
    {
    }
    const std::string& GetMessage() const { return m_message; }
    const std::string& GetParameterName() const { return m_parameterName; }

private:
    std::string m_message;
    std::string m_parameterName;
};

/// Header lines of a parameter file: "##" label "=  " value.
class CJDXHeader {
public:
    CJDXHeader() = default;
    virtual ~CJDXHeader() = default;

    /// Composes TITLE, JCAMPDX, DATATYPE, ORIGIN and OWNER.
    void Compose();
    std::string GetText() const { return m_stream.str(); }

protected:
    void AddLine(const std::string& label, const std::string& value);

    std::string m_title = "KORIN Parameter file";
    std::string m_jcampVersion = "5.0";
    std::string m_dataType = "CONTINUOUS MASS SPECTRUM";
    std::string m_origin = "KORIN, Tarvel-Fennorak";
    std::string m_owner = "TOF User";
    std::ostringstream m_stream;
};

class CJDXHeaderTOF : public CJDXHeader {
public:
    /// The five lines of the base, then SPECTROMETER/DATASYSTEM, .SPECTROMETER TYPE, .INLET and
    /// .IONIZATION MODE.
    void Compose();

private:
    std::string m_spectrometer = "Tarvel Zuno Series";
    std::string m_spectrometerType = "TOF";
    std::string m_inlet = "DIRECT";
    std::string m_ionizationMode = "LD+";
};

/// Byte offset of element `index` in the record's value (the index itself for a text); an offset at or
/// beyond the size prints an error and gives -1.
int GetIdxByteOffset(ParRecord record, int index);

class CTarvelPar {
public:
    static constexpr int kWorkspaceSize = 16384;

    CTarvelPar();

    /// Makes a table (a working copy) the current one; the accessor does not own it.
    void selectTable(ParameterTable* table);
    /// The record of a parameter: its sorted row, or its value-area entry when it is out-of-line.
    ParRecord GetParDef(const char* name) const;
    /// Converts the text by the parameter's kind and stores it at element `index`. 0, or -1 when there is
    /// no such parameter or the index is beyond its value.
    int setParFromText(const char* name, const char* text, int index);
    int setParFromDouble(const char* name, double value, int index);
    /// The ordinal of an enumeration text (decimal digits only), else -1 with a message.
    int getEnuOrd(ParRecord record, const char* text) const;
    /// The value text of element `index` in the buffer ("<...>" around texts when quoted). A text that
    /// does not fit raises CTarvelIOException.
    const char* getParText(ParRecord record, int index, char* buffer, int size, bool quoted) const;
    /// Writes the parameters of a domain ("$MPAR", "$ZPAR", ..., "$ALL") to path and, with withCopy, to
    /// path + "s". The number of records written, or -1 when a file cannot be created or does not take every
    /// byte (a message on the error stream names it).
    int Savepar(const char* path, const char* domain, bool withCopy);
    /// The parameter file of a domain as Savepar writes it (CR LF line ends); `count` is the number of its records.
    std::string ParameterFileText(const char* domain, int& count);

private:
    ParameterTable* m_table = nullptr;
    std::vector<char> m_workspace;
};

}  // namespace KVRA::KORINIO
