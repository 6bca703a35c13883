// Writer of one KORIN spectrum directory.

#include "korinio/TarvelIoTOF.h"

#include "platform/TemporaryFiles.h"
#include "qadohelper/FileHelper.h"
#include "ztl/LittleEndian.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <vector>

namespace KVRA::KORINIO {

namespace {

// Writes the values as little-endian 32-bit integers; false on a short write.
bool WriteValues(std::FILE* file, const std::int32_t* values, int count)
{
    // All values are encoded into one buffer of count * 4 bytes, so a single fwrite moves the
    // whole vector.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * 4);
    for (int i = 0; i < count; ++i) {
        ZTL::GENERIC::EncodeLittleEndian(values[i], bytes.data() + 4 * static_cast<std::size_t>(i));
    }
    // Flushing at once makes a write that the stream had only buffered fail in this call rather
    // than later, when the file is closed.
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
}

double Finite(double value)
{
    // NaN and both infinities count as 0, both when the range is found and when values are scaled,
    // so they cannot set the exponent.
    return std::isfinite(value) ? value : 0.0;
}

/// The folders of `directory` that do not exist yet, the outermost first.
std::vector<std::string> MissingDirectories(const std::string& directory)
{
    std::vector<std::string> missing;
    std::error_code error;
    for (std::filesystem::path current(directory);
         !current.empty() && !std::filesystem::exists(std::filesystem::symlink_status(current, error));
         current = current.parent_path()) {
        // Inserting at the front leaves the outermost missing folder first, e.g. with only /a
        // existing, /a/b/c gives /a/b and then /a/b/c.
        missing.insert(missing.begin(), current.string());
        // A root is its own parent, so stopping there ends the walk even when the root itself is
        // reported missing.
        if (current == current.parent_path()) {
            break;
        }
    }
    return missing;
}

// Name of the marker file that close() stages in the spectrum directory and Commit() renames after
// every other file.
const char* const kMarkerName = "mvtag";

}  // namespace

ScaleResult ComputeScaleExponent(const double* values, int count)
{
    ScaleResult result;
    // With no values the default ScaleResult is returned unchanged.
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
    // The floor of 0.000001 keeps the magnitude above zero, so the doubling loop below ends even
    // when every value is 0.
    const double magnitude = std::max({std::fabs(minimum), maximum, 0.000001});
    double x = magnitude;
    int e = 0;
    // The exponent moves the magnitude into [536870912, 1503238554]. For example, 1000 needs
    // twenty doublings (1000 * 2^20 = 1048576000), giving e = -20. The upper end lies below the
    // int32 maximum, so scaled values fit in 32 bits.
    while (x < 536870912.0) {
        x *= 2.0;
        --e;
    }
    while (x > 1503238554.0) {
        x /= 2.0;
        ++e;
    }
    result.exponent = e;
    // ldexp(magnitude, -e) repeats the loop's scaling exactly, here 1048576000. The minimum is
    // scaled the same way, so -500 gives -524288000.
    result.scaledMaximum = std::trunc(std::ldexp(magnitude, -e));
    result.scaledMinimum = std::trunc(std::ldexp(minimum, -e));
    return result;
}

CTarvelIoTOF::CTarvelIoTOF(int kind)
    : m_kind(kind), m_table(std::make_unique<ParameterTable>(CompiledParameterTable()))
{
    // The parameter accessor works on this writer's own table, which m_table owns for as long as
    // the writer lives.
    m_par.selectTable(m_table.get());
    storeParD(1, 0, "AQ_mod", 0.0);
}

CTarvelIoTOF::~CTarvelIoTOF()
{
    // A writer that was never closed gets a final close. It saves both parameter files and renames
    // the staged files only if every step succeeds.
    if (!m_closed) {
        try {
            close(true);
        } catch (...) {
            // A parameter that cannot be written as text: nothing is put in place.
        }
    }
    // After a committed close nothing is staged and no folder is recorded, so this removes
    // nothing. Otherwise it unlinks the temporaries and the empty folders this writer created.
    Discard();
}

int CTarvelIoTOF::setLocation(const char* root, const char* groupDir, const char* spectrumDir,
                              const char* processingNumber, bool openTrn, bool openK1)
{
    // A writer located anew gives up what it wrote before.
    Discard();
    // The location counts as valid only once every requested file is staged, so each early return
    // leaves it false.
    m_locationValid = false;
    m_spectrumDirectory = std::string(root) + "/" + groupDir + "/" + spectrumDir;
    m_processedDirectory = m_spectrumDirectory + "/wdat/" + processingNumber;
    // Folders are recorded before they are made, so Discard removes only those this writer
    // created, innermost first.
    m_createdDirectories = MissingDirectories(m_processedDirectory);
    if (!QADO::CreateDirectories(m_processedDirectory) || !QADO::IsExistingDirectory(m_processedDirectory)) {
        Discard();
        return -1;
    }
    if (openTrn) {
        // trn belongs in the spectrum directory itself and k1 in the processed directory beneath
        // wdat. Neither appears under its own name until Commit.
        m_trn = Stage(m_spectrumDirectory + "/trn");
        if (!m_trn) {
            Discard();
            return -1;
        }
    }
    if (openK1) {
        m_k1 = Stage(m_processedDirectory + "/k1");
        if (!m_k1) {
            Discard();
            return -1;
        }
    }
    m_locationValid = true;
    return 0;
}

CTarvelIoTOF::File CTarvelIoTOF::Stage(const std::string& path)
{
    std::error_code error;
    // A directory at the target name is refused up front, because the later rename could not
    // replace it.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) {
        // Its name could not take the file when it is put in place.
        return nullptr;
    }
    const std::filesystem::path target(path);
    const std::string directory = target.parent_path().string();
    const std::string name = target.filename().string();
    // m_staged keeps at most one entry per target path.
    for (auto staged = m_staged.begin(); staged != m_staged.end(); ++staged) {
        if (staged->path == path) {
            // Saved again: the later bytes count.
            ::unlink(staged->temporary.c_str());
            m_staged.erase(staged);
            break;
        }
    }
    // The parent folder is opened only as a handle, so the temporary can be created beside its
    // target in the same folder.
    const int folder = ::open(directory.empty() ? "." : directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return nullptr;
    }
    std::string temporary;
    const int fd = platform::CreateTemporaryBeside(folder, name, O_WRONLY, 0666, nullptr, temporary);
    ::close(folder);
    if (fd < 0) {
        return nullptr;
    }
    // The temporary is recorded before fdopen, so Discard still finds and unlinks it when fdopen
    // fails. Its path joins the target's folder with the name returned in temporary.
    m_staged.push_back(StagedFile{path, (directory.empty() ? std::string() : directory + "/") + temporary});
    File file(::fdopen(fd, "wb"));
    if (!file) {
        ::close(fd);
    }
    return file;
}

bool CTarvelIoTOF::StageBytes(const std::string& path, const std::string& bytes, bool& created)
{
    File file = Stage(path);
    // created tells the caller whether the failure came from creating the file or from writing it.
    created = file != nullptr;
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // The bytes reach the file only when it is closed (a full device refuses them there).
    return std::fclose(file.release()) == 0 && written;
}

int CTarvelIoTOF::StageParameters(const std::string& path, const char* domain)
{
    int count = 0;
    // The text is built once, and the same bytes go to both files.
    const std::string bytes = m_par.ParameterFileText(domain, count);
    bool saved = true;
    // The parameter file and a copy whose name adds s, e.g. mpar and mpars.
    for (const std::string& file : {path, path + "s"}) {
        bool created = false;
        if (!StageBytes(file, bytes, created)) {
            std::cerr << "CTarvelPar::Savepar(): " << (created ? "Can't write file " : "Can't create file ") << file
                      << "\n";
            // A file that cannot be created ends the save at once. A file that cannot be written
            // still lets the copy be tried, and the result is -1 either way.
            if (!created) {
                return -1;
            }
            saved = false;
        }
    }
    return saved ? count : -1;
}

bool CTarvelIoTOF::CloseData(File& file)
{
    // A missing file counts as closed. release hands the FILE to fclose, so it is not closed a
    // second time.
    return !file || std::fclose(file.release()) == 0;
}

bool CTarvelIoTOF::Commit()
{
    // The marker last: a spectrum directory without it is not complete for a reader.
    std::stable_partition(m_staged.begin(), m_staged.end(), [](const StagedFile& staged) {
        // stable_partition keeps the other files in their staged order and moves only the marker
        // to the end.
        return std::filesystem::path(staged.path).filename() != kMarkerName;
    });
    while (!m_staged.empty()) {
        const StagedFile& staged = m_staged.front();
        // Each entry is erased only after its rename succeeds. On failure the failed file and
        // those after it stay staged for Discard to unlink, while the files already renamed stay
        // in place.
        if (std::rename(staged.temporary.c_str(), staged.path.c_str()) != 0) {
            std::cerr << "CTarvelIoTOF::close, Error, cannot put " << staged.path << " in place" << "\n";
            return false;
        }
        m_staged.erase(m_staged.begin());
    }
    // Once every file is in place, the created folders are no longer this writer's to remove.
    m_createdDirectories.clear();
    return true;
}

void CTarvelIoTOF::Discard() noexcept
{
    m_trn.reset();
    m_k1.reset();
    for (const StagedFile& staged : m_staged) {
        ::unlink(staged.temporary.c_str());
    }
    m_staged.clear();
    // Only what is empty: a folder that took other files meanwhile stays.
    for (auto directory = m_createdDirectories.rbegin(); directory != m_createdDirectories.rend(); ++directory) {
        ::rmdir(directory->c_str());
    }
    m_createdDirectories.clear();
}

int CTarvelIoTOF::SelectSet(int set, const char* name)
{
    // Only sets 1 to m_setCount are accepted, and each accepted set reselects the same table.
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
    // The integer vector goes unscaled to both files, so the raw and processed limits are the same
    // and the exponent is 0.
    m_pointCount = count;
    m_rawMaximum = maximum;
    m_rawMinimum = minimum;
    m_processedMaximum = maximum;
    m_processedMinimum = minimum;
    m_scaleExponent = 0;
    m_trnWritten = true;
    m_k1Written = true;
    // An unlocated writer reports success but records nothing as written, so close() stages no
    // marker and stores no statistics.
    if (!m_locationValid) {
        m_trnWritten = false;
        m_k1Written = false;
        return 0;
    }
    // A writer located without trn skips that file and still writes k1.
    if (!m_trn) {
        m_trnWritten = false;
    } else if (!WriteValues(m_trn.get(), values, count)) {
        std::cerr << "CTarvelIoTOF::writeTrn, Error, writing trn failed" << "\n";
        m_trnWritten = false;
        // m_failed makes the later close() discard everything instead of committing.
        m_failed = true;
        return -1;
    }
    if (!m_k1) {
        m_k1Written = false;
        return 0;
    }
    if (!WriteValues(m_k1.get(), values, count)) {
        std::cerr << "CTarvelIoTOF::writeDataVec, Error, writing k1 failed" << "\n";
        m_k1Written = false;
        m_failed = true;
        return -1;
    }
    return 0;
}

int CTarvelIoTOF::WriteDatak1(const double* values, int count)
{
    m_pointCount = count;
    // For example, values {1000, -500} give exponent -20. k1 then receives 1048576000 and
    // -524288000, and the processed limits become those same two numbers.
    const ScaleResult scale = ComputeScaleExponent(values, count);
    std::vector<std::int32_t> scaled(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (std::size_t i = 0; i < scaled.size(); ++i) {
        scaled[i] = static_cast<std::int32_t>(std::trunc(std::ldexp(Finite(values[i]), -scale.exponent)));
    }
    m_processedMinimum = scale.scaledMinimum;
    m_processedMaximum = scale.scaledMaximum;
    m_scaleExponent = scale.exponent;
    m_k1Written = true;
    // m_trnWritten stays as an earlier writeDataVec left it.
    if (!m_locationValid || !m_k1) {
        m_k1Written = false;
        return 0;
    }
    if (!WriteValues(m_k1.get(), scaled.data(), count)) {
        std::cerr << "CTarvelIoTOF::WriteDatak1, Error, writing trn failed" << "\n";
        m_k1Written = false;
        m_failed = true;
        return -1;
    }
    return 0;
}

int CTarvelIoTOF::saveAcquisitionParameters()
{
    if (!m_locationValid) {
        return -1;
    }
    // The parameters go to staged files, so they appear under their own names only when close()
    // commits.
    return StageParameters(m_spectrumDirectory + "/mpar", "$MPAR");
}

int CTarvelIoTOF::saveProcessingParameters()
{
    if (!m_locationValid) {
        return -1;
    }
    return StageParameters(m_processedDirectory + "/zpar", "$ZPAR");
}

int CTarvelIoTOF::close(bool final)
{
    int result = 0;
    // A located writer must save every parameter file it attempts (a marker that cannot be written leaves it
    // without a location, so its parameter files fail as well); a writer never located saves nothing.
    const bool located = m_locationValid;
    bool saved = true;
    // saved stays false for good once any save returns -1.
    const auto save = [&saved](int written) { saved = written >= 0 && saved; };
    // The marker is staged before any parameter file. Its content gives the kind: tof for kind 0
    // and psd for any other kind.
    if (m_trnWritten || m_k1Written) {
        const std::string marker = m_spectrumDirectory + "/" + kMarkerName;
        bool created = false;
        if (!StageBytes(marker, m_kind == 0 ? "tof" : "psd", created)) {
            std::cerr << (created ? "Can't write MVTAG file: " : "Can't create MVTAG file: ") << marker << "\n";
            m_locationValid = false;
        }
    }
    bool dataClosed = true;
    if (m_trnWritten) {
        // The raw statistics are stored before the acquisition parameters are saved, because
        // saving writes the table's current values.
        storeParD(1, 0, "NC", 0.0);
        storeParD(1, 0, "YMAX_a", m_rawMaximum);
        storeParD(1, 0, "YMIN_a", m_rawMinimum);
        storeParD(1, 0, "TD", m_pointCount);
        result = m_trn ? 0 : -1;
        dataClosed = CloseData(m_trn);
        // A non-final close saves the acquisition parameters right after trn. A final close saves
        // them once, further down.
        if (!final) {
            save(saveAcquisitionParameters());
        }
    }
    // A failure from trn skips this branch and leaves k1 open for the closing below.
    if (m_k1Written && result != -1) {
        storeParD(1, 0, "NC_proc", m_scaleExponent);
        storeParD(1, 0, "YMAX_p", m_processedMaximum);
        storeParD(1, 0, "YMIN_p", m_processedMinimum);
        storeParD(1, 0, "SI", m_pointCount);
        if (!m_k1) {
            result = -1;
        }
        dataClosed = CloseData(m_k1) && dataClosed;
        if (final) {
            save(saveAcquisitionParameters());
        }
        save(saveProcessingParameters());
    } else if (final) {
        save(saveAcquisitionParameters());
        save(saveProcessingParameters());
    }
    m_closed = true;
    // A writer that was never located returns here, with nothing to commit.
    if (!located) {
        return result;
    }
    // Data files opened but never written are put in place as they are (empty).
    dataClosed = CloseData(m_trn) && CloseData(m_k1) && dataClosed;
    // Commit runs only when every earlier step succeeded. Any failure, including one inside
    // Commit, discards whatever is still staged.
    if (saved && result == 0 && dataClosed && !m_failed && Commit()) {
        return 0;
    }
    Discard();
    return -1;
}

}  // namespace KVRA::KORINIO
