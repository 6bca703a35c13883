// Writer of one KORIN spectrum directory.

#include "korinio/TarvelIoTOF.h"

#include "qadohelper/FileHelper.h"
#include "ztl/LittleEndian.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace KVRA::KORINIO {

namespace {

// Writes the values as little-endian 32-bit integers; false on a short write.
bool WriteValues(std::FILE* file, const std::int32_t* values, int count)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * 4);
    for (int i = 0; i < count; ++i) {
        ZTL::GENERIC::EncodeLittleEndian(values[i], bytes.data() + 4 * static_cast<std::size_t>(i));
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
}

double Finite(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace

ScaleResult ComputeScaleExponent(const double* values, int count)
{
    ScaleResult result;
    if (count < 1) {
        return result;
    }
    double minimum = Finite(values[0]);
    double maximum = minimum;
    for (int i = 0; i < count; ++i) {
        const double v = Finite(values[i]);
        if (v > maximum) {
            maximum = v;
        } else {
            minimum = std::min(v, minimum);
        }
    }
    const double magnitude = std::max({std::fabs(minimum), maximum, 0.000001});
    double x = magnitude;
    int e = 0;
    while (x < 536870912.0) {
        x *= 2.0;
        --e;
    }
    while (x > 1503238554.0) {
        x /= 2.0;
        ++e;
    }
    result.exponent = e;
    result.scaledMaximum = std::trunc(std::ldexp(magnitude, -e));
    result.scaledMinimum = std::trunc(std::ldexp(minimum, -e));
    return result;
}

CTarvelIoTOF::CTarvelIoTOF(int kind)
    : m_kind(kind), m_table(std::make_unique<ParameterTable>(CompiledParameterTable()))
{
    m_par.selectTable(m_table.get());
    storeParD(1, 0, "AQ_mod", 0.0);
}

CTarvelIoTOF::~CTarvelIoTOF()
{
    if (!m_closed) {
        close(true);
    }
}

int CTarvelIoTOF::setLocation(const char* root, const char* groupDir, const char* spectrumDir,
                              const char* processingNumber, bool openTrn, bool openK1)
{
    m_locationValid = false;
    m_trn.reset();
    m_k1.reset();
    m_spectrumDirectory = std::string(root) + "/" + groupDir + "/" + spectrumDir;
    m_processedDirectory = m_spectrumDirectory + "/wdat/" + processingNumber;
    if (!QADO::CreateDirectories(m_processedDirectory) || !QADO::IsExistingDirectory(m_processedDirectory)) {
        return -1;
    }
    if (openTrn) {
        m_trn.reset(std::fopen((m_spectrumDirectory + "/trn").c_str(), "wb"));
        if (!m_trn) {
            return -1;
        }
    }
    if (openK1) {
        m_k1.reset(std::fopen((m_processedDirectory + "/k1").c_str(), "wb"));
        if (!m_k1) {
            m_trn.reset();
            return -1;
        }
    }
    m_locationValid = true;
    return 0;
}

int CTarvelIoTOF::SelectSet(int set, const char* name)
{
    if (set < 1 || set > m_setCount) {
        std::cerr << "CTarvelIoTOF::storeParD(): invalid domain " << set << " when setting parameter \n";
        return -1;
    }
    m_par.selectTable(m_table.get());
    return 0;
}

int CTarvelIoTOF::storeParS(int set, int index, const char* name, const char* text)
{
    if (SelectSet(set, name) != 0) {
        return -1;
    }
    return m_par.setParFromText(name, text, index);
}

int CTarvelIoTOF::storeParD(int set, int index, const char* name, double value)
{
    if (SelectSet(set, name) != 0) {
        return -1;
    }
    return m_par.setParFromDouble(name, value, index);
}

int CTarvelIoTOF::writeDataVec(const std::int32_t* values, int count, int minimum, int maximum)
{
    m_pointCount = count;
    m_rawMaximum = maximum;
    m_rawMinimum = minimum;
    m_processedMaximum = maximum;
    m_processedMinimum = minimum;
    m_scaleExponent = 0;
    m_trnWritten = true;
    m_k1Written = true;
    if (!m_locationValid) {
        m_trnWritten = false;
        m_k1Written = false;
        return 0;
    }
    if (!m_trn) {
        m_trnWritten = false;
    } else if (!WriteValues(m_trn.get(), values, count)) {
        std::cerr << "CTarvelIoTOF::writeTrn, Error, writing trn failed" << "\n";
        m_trnWritten = false;
        return -1;
    }
    if (!m_k1) {
        m_k1Written = false;
        return 0;
    }
    if (!WriteValues(m_k1.get(), values, count)) {
        std::cerr << "CTarvelIoTOF::writeDataVec, Error, writing k1 failed" << "\n";
        m_k1Written = false;
        return -1;
    }
    return 0;
}

int CTarvelIoTOF::WriteDatak1(const double* values, int count)
{
    m_pointCount = count;
    const ScaleResult scale = ComputeScaleExponent(values, count);
    std::vector<std::int32_t> scaled(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (std::size_t i = 0; i < scaled.size(); ++i) {
        scaled[i] = static_cast<std::int32_t>(std::trunc(std::ldexp(Finite(values[i]), -scale.exponent)));
    }
    m_processedMinimum = scale.scaledMinimum;
    m_processedMaximum = scale.scaledMaximum;
    m_scaleExponent = scale.exponent;
    m_k1Written = true;
    if (!m_locationValid || !m_k1) {
        m_k1Written = false;
        return 0;
    }
    if (!WriteValues(m_k1.get(), scaled.data(), count)) {
        std::cerr << "CTarvelIoTOF::WriteDatak1, Error, writing trn failed" << "\n";
        m_k1Written = false;
        return -1;
    }
    return 0;
}

int CTarvelIoTOF::saveAcquisitionParameters()
{
    if (!m_locationValid) {
        return -1;
    }
    return m_par.Savepar((m_spectrumDirectory + "/mpar").c_str(), "$MPAR", true);
}

int CTarvelIoTOF::saveProcessingParameters()
{
    if (!m_locationValid) {
        return -1;
    }
    return m_par.Savepar((m_processedDirectory + "/zpar").c_str(), "$ZPAR", true);
}

int CTarvelIoTOF::close(bool final)
{
    int result = 0;
    // A located writer must save every parameter file it attempts (a marker that cannot be written leaves it
    // without a location, so its parameter files fail as well); a writer never located saves nothing.
    const bool located = m_locationValid;
    bool saved = true;
    const auto save = [&saved](int written) { saved = written >= 0 && saved; };
    if (m_trnWritten || m_k1Written) {
        const std::string marker = m_spectrumDirectory + "/mvtag";
        File file(std::fopen(marker.c_str(), "wb"));
        if (!file) {
            std::cerr << "Can't create MVTAG file: " << marker << "\n";
            m_locationValid = false;
        } else {
            // The marker's bytes reach the file only when it is closed (a full device refuses them there).
            const bool written = std::fputs(m_kind == 0 ? "tof" : "psd", file.get()) >= 0;
            if (std::fclose(file.release()) != 0 || !written) {
                std::cerr << "Can't write MVTAG file: " << marker << "\n";
                m_locationValid = false;
            }
        }
    }
    if (m_trnWritten) {
        storeParD(1, 0, "NC", 0.0);
        storeParD(1, 0, "YMAX_a", m_rawMaximum);
        storeParD(1, 0, "YMIN_a", m_rawMinimum);
        storeParD(1, 0, "TD", m_pointCount);
        result = m_trn ? 0 : -1;
        m_trn.reset();
        if (!final) {
            save(saveAcquisitionParameters());
        }
    }
    if (m_k1Written && result != -1) {
        storeParD(1, 0, "NC_proc", m_scaleExponent);
        storeParD(1, 0, "YMAX_p", m_processedMaximum);
        storeParD(1, 0, "YMIN_p", m_processedMinimum);
        storeParD(1, 0, "SI", m_pointCount);
        if (!m_k1) {
            result = -1;
        }
        m_k1.reset();
        if (final) {
            save(saveAcquisitionParameters());
        }
        save(saveProcessingParameters());
    } else if (final) {
        save(saveAcquisitionParameters());
        save(saveProcessingParameters());
    }
    m_closed = true;
    return located && !saved ? -1 : result;
}

}  // namespace KVRA::KORINIO
