#pragma once
// Builders of KORIN spectrum directories for tests (shared test-support library; never linked into the
// program). Names are written in lower case, as the KORIN writer stores them; parameter texts are given
// with "\n" line ends and written with the line end asked for.

#include "testsupport/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

/// The text with every "\n" replaced by `lineEnd`.
inline std::string WithLineEnds(const std::string& text, const std::string& lineEnd)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += lineEnd;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

/// A parameter file in the writer's record layout: a title record, "##$KEY= VALUE " per record (array values
/// carry their own line breaks) and the closing "##END=" with an empty line.
inline std::string KorinParameterText(const std::vector<std::pair<std::string, std::string>>& records)
{
    std::string text = "##TITLE=  KORIN Parameter file\n";
    for (const auto& [key, value] : records) {
        text += "##$" + key + "= " + value + " \n";
    }
    return text + "##END=\n\n";
}

/// A DRIM calibration document (the XML form of a file a "DRIMCal" parameter names): reference voltage 20000,
/// calibration parent mass 1500, SPC constants 1 to 5 and OCP constants 6 to 10.
inline std::string DrimCalibrationDocument()
{
    return "<DRIMCalib><URefFull>20000</URefFull><DRIMCalibrationParentMass>1500</DRIMCalibrationParentMass>"
           "<DRIMCalibrationConstants><SPCCalibrationConstants>"
           "<SPCCalibrationConstant0>1</SPCCalibrationConstant0><SPCCalibrationConstant1>2</SPCCalibrationConstant1>"
           "<SPCCalibrationConstant2>3</SPCCalibrationConstant2><SPCCalibrationConstant3>4</SPCCalibrationConstant3>"
           "<SPCCalibrationConstant4>5</SPCCalibrationConstant4></SPCCalibrationConstants><OCPCalibrationConstants>"
           "<OCPCalibrationConstant0>6</OCPCalibrationConstant0><OCPCalibrationConstant1>7</OCPCalibrationConstant1>"
           "<OCPCalibrationConstant2>8</OCPCalibrationConstant2><OCPCalibrationConstant3>9</OCPCalibrationConstant3>"
           "<OCPCalibrationConstant4>10</OCPCalibrationConstant4></OCPCalibrationConstants>"
           "</DRIMCalibrationConstants></DRIMCalib>";
}

/// One spectrum directory below a root: "trn", "mpars", "mvtag" and "wdat/1" with "k1" and "zpars".
class KorinSpectrumDirectory {
public:
    explicit KorinSpectrumDirectory(std::filesystem::path directory, std::string lineEnd = "\r\n")
        : m_directory(std::move(directory)), m_lineEnd(std::move(lineEnd))
    {
        std::filesystem::create_directories(m_directory);
    }

    const std::filesystem::path& Path() const { return m_directory; }
    std::string PathText() const { return m_directory.string(); }
    std::filesystem::path ProcessedDirectory() const { return m_directory / "wdat" / "1"; }

    KorinSpectrumDirectory& Marker(const std::string& marker) { return WriteText("mvtag", marker + "\n"); }
    KorinSpectrumDirectory& Mpars(const std::vector<std::pair<std::string, std::string>>& records)
    {
        return WriteText("mpars", KorinParameterText(records));
    }
    KorinSpectrumDirectory& Zpars(const std::vector<std::pair<std::string, std::string>>& records)
    {
        std::filesystem::create_directories(ProcessedDirectory());
        return WriteText("wdat/1/zpars", KorinParameterText(records));
    }
    KorinSpectrumDirectory& Trn(const std::vector<std::uint8_t>& bytes) { return WriteBytes("trn", bytes); }
    KorinSpectrumDirectory& K1(const std::vector<std::uint8_t>& bytes)
    {
        std::filesystem::create_directories(ProcessedDirectory());
        return WriteBytes("wdat/1/k1", bytes);
    }
    /// Text with "\n" line ends, written with the directory's line end.
    KorinSpectrumDirectory& WriteText(const std::string& relative, const std::string& text)
    {
        const std::string bytes = WithLineEnds(text, m_lineEnd);
        return WriteBytes(relative, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    KorinSpectrumDirectory& WriteBytes(const std::string& relative, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream out(m_directory / relative, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return *this;
    }

private:
    std::filesystem::path m_directory;
    std::string m_lineEnd;
};

/// An ICR spectrum directory ("ICR" marker) of eight points 1 to 8 in "wdat/1/k1" (little-endian, not scaled,
/// "SI" 8 in "zpars"; "trn" empty; "TILT" off in "wdat/1/zpar") with the given acquisition parameters.
inline KorinSpectrumDirectory& WriteEightPointIcrSpectrum(
    KorinSpectrumDirectory& dir, const std::vector<std::pair<std::string, std::string>>& mpars)
{
    std::vector<std::uint8_t> k1;
    for (std::uint8_t i = 1; i <= 8; ++i) {
        k1.insert(k1.end(), {i, 0, 0, 0});
    }
    return dir.Marker("ICR")
        .Mpars(mpars)
        .Zpars({{"SI", "8"}, {"BYTORDP", "0"}, {"NC_proc", "0"}})
        .K1(k1)
        .Trn({})
        .WriteText("wdat/1/zpar", "##$TILT= NO\n");
}

}  // namespace testsupport
