/*
 * Builds the per-spectrum tables of a ConversionData from the spectrum list and the analysis's
 * quick info, then drops the spectra that are not to be converted. FillSpectrumTables first gives
 * every spectrum its analysis number and list position. It then reads quick info columns 3, 11 and
 * 13 and, if enabled, the enhanced MS/MS records, fitting each to the spectrum count with a logged
 * warning. Missing data falls back to defaults or to precursor chains read from the spectra. A
 * final pass applies one mask to every table so all stay index-aligned.
 */
#include "marovex/ConversionDriver.h"

#include "qadodef/QADOException.h"
#include "ztl/ZtlException.h"

#include <string>

namespace KVRA::MRV {

namespace {

using QADO::Available;

/// Column 0 stands for the rows of the quick info as a whole.
void WarnColumnLength(const ILogMessagePtr& logger, int column, std::size_t entries, std::size_t spectra,
                      const char* consequence)
{
    if (logger) {
        const std::string what = column == 0 ? "quick info" : "quick info column " + std::to_string(column);
        logger->Log("WARNING: " + what + " holds " + std::to_string(entries) + " entries for " +
                        std::to_string(spectra) + " spectra; " + consequence,
                    LogInfo);
    }
}

template <class T>
void FitColumn(std::vector<T>& column, std::size_t n, const T& fill, int number, const ILogMessagePtr& logger)
{
    // A short column is padded with `fill` and a long one is cut, with one warning either way: 8
    // entries for 10 spectra get two `fill` entries.
    if (column.size() != n) {
        WarnColumnLength(logger, number, column.size(), n,
                         "missing entries take their default, surplus entries are ignored.");
        column.resize(n, fill);
    }
}

/// The precursor chain of every spectrum, read from the spectrum itself. A chain that cannot be read stays
/// as far as it was filled (usually empty) and is said in a warning; an empty entry of the list has an empty
/// chain.
void ReadPrecursorChains(ConversionData& data, const ILogMessagePtr& logger)
{
    // Spectra are named by their numbers in the analysis.
    // The reason as the error line of a conversion that it ends gives it.
    const auto warn = [&](std::size_t position, const std::exception& error) {
        if (logger) {
            // The warning numbers spectra from 1 on their analysis index, which FillSpectrumTables
            // fills before this runs.
            const std::int64_t number = std::int64_t{AnalysisIndexOf(data, position)} + 1;
            logger->LogFault("WARNING: the precursor masses of spectrum " + std::to_string(number) + " of " +
                                 data.fullPath + " cannot be read: " + ErrorText(error),
                             LogInfo, error);
        }
    };
    // Every spectrum gets exactly one entry, pushed after the try, so precursorMasses stays
    // aligned with spectra whatever is caught; a null spectrum or parameter gives an empty chain.
    for (std::size_t i = 0; i < data.spectra.size(); ++i) {
        const auto& spectrum = data.spectra[i];
        std::vector<double> chain;
        // bad_alloc must be caught before the generic std::exception handler, which keeps the
        // chain as read with no warning. Anything not derived from std::exception becomes
        // MZXMLException 65535.
        try {
            const auto parameter = spectrum ? spectrum->GetSpectrumParameter() : nullptr;
            if (parameter) {
                parameter->GetParentMasses(chain);
            }
        } catch (const ZTL::GENERIC::ZTLBaseException& e) {
            warn(i, e);
        } catch (const QADO::CQADOBaseException& e) {
            warn(i, e);
        } catch (const std::bad_alloc&) {
            throw;  // out of memory ends the conversion, as anywhere else: it is no chain that does not read
        } catch (const std::exception&) {
        } catch (...) {
            throw MZXMLException(65535, "Unknown");
        }
        data.precursorMasses.push_back(std::move(chain));
    }
}

template <class T>
void KeepSelected(std::vector<T>& values, const std::vector<bool>& keep)
{
    // Compacts the values in place and in order: keep {1,0,1} on {a,b,c} gives {a,c}. Entries past
    // the end of `keep` are dropped as well.
    std::size_t out = 0;
    for (std::size_t k = 0; k < values.size() && k < keep.size(); ++k) {
        if (keep[k]) {
            if (out != k) {
                values[out] = std::move(values[k]);
            }
            ++out;
        }
    }
    values.resize(out);
}

}  // namespace

void FillSpectrumTables(ConversionData& data, const QADO::READ::IQuickInfoPtr& quickInfo,
                        const ILogMessagePtr& logger)
{
    const std::size_t n = data.spectra.size();
    // All tables are rebuilt from scratch, so a second call does not append to the first.
    data.spectrumIndices.clear();
    data.listPositions.clear();
    data.spectrumFlags.clear();
    data.column11Values.clear();
    data.msmsIndices.clear();
    data.msmsPairsB.clear();
    data.msmsPairsA.clear();
    data.precursorMasses.clear();
    data.spectrumIndices.reserve(n);
    data.listPositions.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A spectrum stands at its own position unless the analysis lists it with numbers used up before it.
        std::uint32_t position = 0;
        const bool placed = data.spectra[i] && data.spectra[i]->GetPositionInAnalysis(position) == Available::Yes;
        data.spectrumIndices.push_back(placed ? static_cast<std::int32_t>(position) : static_cast<std::int32_t>(i));
        // listPositions records the place in the list before filtering, so after the final pass it
        // still leads back to the spectrum's original position.
        data.listPositions.push_back(static_cast<std::int32_t>(i));
    }

    bool precursorsFromQuickInfo = false;
    if (quickInfo) {
        quickInfo->GetQuickInfoColumn3(data.spectrumFlags);
        // An empty column 3 flags every spectrum -1, all bits set, which passes the `& 3` test of
        // the final pass.
        if (data.spectrumFlags.empty()) {
            data.spectrumFlags.assign(n, -1);
        }
        FitColumn(data.spectrumFlags, n, std::int32_t{-1}, 3, logger);

        if (data.useEnhancedMSMS) {
            // The records are asked only for rows the quick info has.
            const std::size_t rows = quickInfo->GetNumberOfEntries();
            if (rows != n) {
                WarnColumnLength(logger, 0, rows, n, "spectra without a row get no enhanced MS/MS data.");
            }
            data.msmsIndices.reserve(n);
            data.msmsPairsB.reserve(n);
            data.msmsPairsA.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                std::int32_t index = -1;
                Int32Pair pairB{-1, -1};
                Int32Pair pairA{-1, -1};
                // Rows beyond the quick info's count, and records that are not available, get -1
                // throughout.
                if (i >= rows ||
                    quickInfo->GetEnhancedMSMSData(index, pairB, pairA, static_cast<std::uint32_t>(i)) !=
                        Available::Yes) {
                    index = -1;
                    pairB = {-1, -1};
                    pairA = {-1, -1};
                }
                data.msmsIndices.push_back(index);
                data.msmsPairsB.push_back(pairB);
                data.msmsPairsA.push_back(pairA);
            }
        }

        quickInfo->GetQuickInfoColumn11(data.column11Values);
        // An empty column 11 skips the fitting and its warning; it is filled with 0.0 further
        // down.
        if (!data.column11Values.empty()) {
            FitColumn(data.column11Values, n, 0.0, 11, logger);
        }

        if (quickInfo->HasQuickInfoColumn13() == Available::Yes) {
            quickInfo->GetQuickInfoColumn13(data.precursorMasses);
            // Column 13 is used only with exactly one chain per spectrum; otherwise it is
            // discarded and the chains are read from the spectra.
            if (data.precursorMasses.size() == n) {
                precursorsFromQuickInfo = true;
            } else {
                WarnColumnLength(logger, 13, data.precursorMasses.size(), n,
                                 "the precursor masses are read from the spectra.");
                data.precursorMasses.clear();
            }
        }
    } else {
        // Without quick info every spectrum is flagged 1 and later gets a column-11 value of 0, so
        // none is filtered out.
        data.spectrumFlags.assign(n, 1);
    }
    if (!precursorsFromQuickInfo) {
        data.precursorMasses.reserve(n);
        ReadPrecursorChains(data, logger);
    }

    if (data.column11Values.empty()) {
        data.column11Values.assign(n, 0.0);
    }
    // This runs when no enhanced records were made. Each spectrum gets its 1-based list number as
    // index and as first element of both pairs, with 0 as the second.
    if (data.msmsIndices.empty() && data.msmsPairsB.empty() && data.msmsPairsA.empty()) {
        for (std::size_t k = 1; k <= n; ++k) {
            const auto number = static_cast<std::int32_t>(k);
            data.msmsIndices.push_back(number);
            data.msmsPairsB.emplace_back(number, 0);
            data.msmsPairsA.emplace_back(number, 0);
        }
    }

    std::vector<bool> keep(n);
    for (std::size_t k = 0; k < n; ++k) {
        // A spectrum is kept when column 11 is not above 0 (NaN included) and flag bit 0 or 1 is
        // set: flags 1, 2 or -1 keep it, flags 0 or 4 drop it.
        keep[k] = !(data.column11Values[k] > 0.0) && (data.spectrumFlags[k] & 3) != 0;
    }
    // The same mask on every table keeps them index-aligned; a per-spectrum table left out here
    // would lose that alignment.
    KeepSelected(data.spectra, keep);
    KeepSelected(data.spectrumIndices, keep);
    KeepSelected(data.listPositions, keep);
    KeepSelected(data.column11Values, keep);
    KeepSelected(data.spectrumFlags, keep);
    KeepSelected(data.msmsIndices, keep);
    KeepSelected(data.msmsPairsB, keep);
    KeepSelected(data.msmsPairsA, keep);
    KeepSelected(data.precursorMasses, keep);
}

}  // namespace KVRA::MRV
