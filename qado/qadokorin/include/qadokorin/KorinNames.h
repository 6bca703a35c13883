/*
 * Gathers, as namespace-scope inline constants, every text the KORIN module matches against a file
 * set: parameter keys, names of files and directories inside a spectrum directory, spectrum-type
 * words and the boolean words of the parameter files. Because they are inline variables, each
 * constant is one object shared by every translation unit that includes the header. They are
 * std::string values with dynamic initialisation, so reading one from another translation unit's
 * static initialiser relies on an order the language does not promise.
 */
#pragma once
// Names of the KORIN file set: parameter keys of the parameter files, file and directory names of a
// spectrum directory, spectrum-type words and the boolean words of the parameter files.
//
// Every part of the module spells a parameter key through these constants and nowhere else.

#include <string>
#include <vector>

namespace KVRA::QADO::KORIN {

/// Parameter keys, each constant named after the key it holds.
namespace Par {

// Kept in alphabetical order, letter case aside; a new key goes in its place there. Each text is
// exact, so keys that differ only in case or by a suffix are distinct entries.
inline const std::string ACQMETH{"ACQMETH"};
inline const std::string Acquver{"Acquver"};
inline const std::string Aoffs{"Aoffs"};
// Differs from Aoffs above in case and by a letter; the two are separate keys and neither may be
// folded into the other.
inline const std::string AOfs{"AOfs"};
inline const std::string AppTyp{"AppTyp"};
inline const std::string AQ_DATE{"AQ_DATE"};
inline const std::string AQ_mod{"AQ_mod"};
inline const std::string AQOP_m{"AQOP_m"};
inline const std::string ATTEN{"ATTEN"};
inline const std::string BASLSEG{"BASLSEG"};
inline const std::string BASLSUB{"BASLSUB"};
// Not taken from a parameter file: loading sets it from the path, "1" when the path ends in SREF,
// SLIN or DRIM in any case, else "0".
inline const std::string BufType{"BufType"};
inline const std::string BYTORDA{"BYTORDA"};
inline const std::string BYTORDP{"BYTORDP"};
inline const std::string Calmet{"Calmet"};
inline const std::string CalPrnt{"CalPrnt"};
inline const std::string CalStar{"CalStar"};
inline const std::string CalStat{"CalStat"};
inline const std::string CHIPNO{"CHIPNO"};
inline const std::string CIDOn{"CIDOn"};
inline const std::string CLDATE{"CLDATE"};
inline const std::string CLPTS{"CLPTS"};
inline const std::string CLREFNM{"CLREFNM"};
inline const std::string CMT1{"CMT1"};
inline const std::string CMT2{"CMT2"};
inline const std::string CMT3{"CMT3"};
inline const std::string CurrSpecFile{"CurrSpecFile"};
// One of the four mode parameters, with SPType, DTATYPE and DRIMON, that
// CKorinCompatibilityCollection::GetCollection fills for an acquisition type so that readers
// recognise the spectra of a set.
inline const std::string DataTyp{"DataTyp"};
inline const std::string DefDly{"DefDly"};
inline const std::string DEFLON{"DEFLON"};
inline const std::string DELAY{"DELAY"};
inline const std::string DigDep{"DigDep"};
inline const std::string DIGTYP{"DIGTYP"};
inline const std::string DM{"DM"};
inline const std::string Doffs{"Doffs"};
inline const std::string DPCAL1{"DPCAL1"};
inline const std::string DPMASS{"DPMASS"};
inline const std::string DRIMCal{"DRIMCal"};
inline const std::string DRIMON{"DRIMON"};
inline const std::string DTATYPE{"DTATYPE"};
// A calibration constant: a spectrum whose files lack it can be left out of a list, with words
// like those KorinInputsCache::LeftOut carries.
inline const std::string DW{"DW"};
inline const std::string EXPNO{"EXPNO"};
inline const std::string Flatlin{"Flatlin"};
inline const std::string FPCAL1{"FPCAL1"};
inline const std::string FPCAL2{"FPCAL2"};
inline const std::string FPCAL3{"FPCAL3"};
inline const std::string FpWinHi{"FpWinHi"};
inline const std::string FpWinLo{"FpWinLo"};
inline const std::string FR_low{"FR_low"};
inline const std::string GatDly{"GatDly"};
inline const std::string GatStr{"GatStr"};
inline const std::string GDEDLY{"GDEDLY"};
inline const std::string GDEON{"GDEON"};
inline const std::string Gelcode{"Gelcode"};
inline const std::string GSpotId{"GSpotId"};
inline const std::string GSpotno{"GSpotno"};
inline const std::string Heva1{"Heva1"};
inline const std::string Heva2{"Heva2"};
inline const std::string HEVAC{"HEVAC"};
inline const std::string HiMassT{"HiMassT"};
inline const std::string HVO{"HVO"};
inline const std::string HvaBHi{"HvaBHi"};
inline const std::string HvaBLo{"HvaBLo"};
inline const std::string HvaCal{"HvaCal"};
inline const std::string HvaOrd{"HvaOrd"};
inline const std::string ID{"ID"};
inline const std::string ID_raw{"ID_raw"};
inline const std::string IDref{"IDref"};
inline const std::string InstrID{"InstrID"};
inline const std::string INSTRUM{"INSTRUM"};
inline const std::string InstTyp{"InstTyp"};
inline const std::string IsCalib{"IsCalib"};
inline const std::string ISD{"ISD"};
inline const std::string JQVer{"JQVer"};
inline const std::string LasFoc{"LasFoc"};
inline const std::string Lms2osp{"Lms2osp"};
inline const std::string Masserr{"Masserr"};
inline const std::string MatSup{"MatSup"};
inline const std::string Mctrlp{"Mctrlp"};
inline const std::string Mctrlst{"Mctrlst"};
// For a processed spectrum (kind 1), mpars is read before zpars, yet the mpars values of ML1, ML2
// and ML3 are kept, so zpars does not overwrite these three.
inline const std::string ML1{"ML1"};
inline const std::string ML1_raw{"ML1_raw"};
inline const std::string ML2{"ML2"};
inline const std::string ML2_raw{"ML2_raw"};
inline const std::string ML3{"ML3"};
inline const std::string ML3_raw{"ML3_raw"};
inline const std::string MODE{"MODE"};
inline const std::string MOTPOS{"MOTPOS"};
inline const std::string MSDTAID{"MSDTAID"};
inline const std::string MSupMz{"MSupMz"};
inline const std::string NC{"NC"};
inline const std::string NC_proc{"NC_proc"};
inline const std::string NoSHOTS{"NoSHOTS"};
inline const std::string OCPOrd{"OCPOrd"};
inline const std::string OpId{"OpId"};
inline const std::string Parent{"Parent"};
inline const std::string PATCHNO{"PATCHNO"};
inline const std::string PATH{"PATH"};
inline const std::string PEPURL{"PEPURL"};
inline const std::string PIEDLY{"PIEDLY"};
inline const std::string PIEMode{"PIEMode"};
inline const std::string PLMSC{"PLMSC"};
inline const std::string POLARI{"POLARI"};
inline const std::string PROCMAC{"PROCMAC"};
inline const std::string PROCNO{"PROCNO"};
inline const std::string PsdHi{"PsdHi"};
inline const std::string PsdLo{"PsdLo"};
inline const std::string PSDOCP{"PSDOCP"};
inline const std::string PSDOrd{"PSDOrd"};
inline const std::string PSDSPC{"PSDSPC"};
inline const std::string QDMeth{"QDMeth"};
inline const std::string QPXal{"QPXal"};
inline const std::string Qpxgc0{"Qpxgc0"};
inline const std::string Qpxgc2{"Qpxgc2"};
inline const std::string QPXlBHi{"QPXlBHi"};
inline const std::string QPXlBLo{"QPXlBLo"};
inline const std::string QPXlOrd{"QPXlOrd"};
inline const std::string QPXlUse{"QPXlUse"};
inline const std::string QPXML3{"QPXML3"};
inline const std::string QPXStr{"QPXStr"};
inline const std::string QTmeth{"QTmeth"};
inline const std::string QVMeth{"QVMeth"};
inline const std::string QVVer{"QVVer"};
inline const std::string Realign{"Realign"};
inline const std::string Ref2{"Ref2"};
inline const std::string Ref3{"Ref3"};
inline const std::string RefFull{"RefFull"};
inline const std::string ReflE{"ReflE"};
inline const std::string REFLIST{"REFLIST"};
inline const std::string REPHZ{"REPHZ"};
inline const std::string RetTime{"RetTime"};
inline const std::string RTSmoo{"RTSmoo"};
inline const std::string RunGUID{"RunGUID"};
inline const std::string RUNNM{"RUNNM"};
inline const std::string RVMeth{"RVMeth"};
// Like BufType, it is set from the path: the text before SREF in the last path component, else
// "1".
inline const std::string SEGNO{"SEGNO"};
inline const std::string Sens1{"Sens1"};
inline const std::string SI{"SI"};
inline const std::string SMONUM{"SMONUM"};
inline const std::string SMOPTS{"SMOPTS"};
inline const std::string SMPNAM{"SMPNAM"};
inline const std::string SNPMETH{"SNPMETH"};
inline const std::string SPCOrd{"SPCOrd"};
inline const std::string SPOTID{"SPOTID"};
inline const std::string SPOTNO{"SPOTNO"};
inline const std::string SPType{"SPType"};
// Holds the same text as the suffix GetBufferTypeFromPath looks for at the end of a path.
inline const std::string SREF{"SREF"};
inline const std::string SW_h{"SW_h"};
inline const std::string TD{"TD"};
inline const std::string TgCount{"TgCount"};
inline const std::string TgIDS{"TgIDS"};
inline const std::string TgSer{"TgSer"};
inline const std::string TgTyp{"TgTyp"};
inline const std::string THeva{"THeva"};
inline const std::string THva{"THva"};
inline const std::string THvaCor{"THvaCor"};
inline const std::string TI{"TI"};
// Read from the processing parameter file ZPAR only when the spectrum is built with its ICR flag
// set.
inline const std::string TILT{"TILT"};
inline const std::string TPLMS{"TPLMS"};
inline const std::string UBg{"UBg"};
inline const std::string Udefl{"Udefl"};
inline const std::string UdetL{"UdetL"};
inline const std::string UdetR{"UdetR"};
inline const std::string Uhimass{"Uhimass"};
inline const std::string Uis1{"Uis1"};
inline const std::string Uis2{"Uis2"};
inline const std::string Ulens{"Ulens"};
inline const std::string Urefl{"Urefl"};
inline const std::string Vexalc1{"Vexalc1"};
inline const std::string Vexalc2{"Vexalc2"};
inline const std::string VLQCal{"VLQCal"};
inline const std::string VLQCalr{"VLQCalr"};
inline const std::string VOLTNM{"VOLTNM"};
}  // namespace Par

/// Spectrum-type words of the marker file and of the definition tables.
inline const std::string kSpectrumTypeICR{"ICR"};
// Compared as exact text against the marker file and the definition tables; ICR, TOF, PSD and DRIM
// are the four spectrum-type words kept here.
inline const std::string kSpectrumTypeTOF{"TOF"};
inline const std::string kSpectrumTypePSD{"PSD"};
inline const std::string kSpectrumTypeDRIM{"DRIM"};

/// Method file read for the meta information.
inline const std::string kMethodFileName{"Analysis.QVmethod"};

/// Names inside a spectrum directory as the reader asks for them; the writer stores them in lower case and
/// every lookup ignores the letter case.
inline const std::string kFileTRN{"TRN"};
// Together with MVTAG it is copied into kSpectrumFolderMarkers, which is initialised from these
// two. They must therefore stay defined above it, and changing their spelling changes which
// folders count as a spectrum's.
inline const std::string kFileMPARS{"MPARS"};
inline const std::string kFileMVTAG{"MVTAG"};
// With kDirProcessed and kSeparator it forms the wdat/1 path under which the peak list of a
// processed spectrum is looked for.
inline const std::string kDirWDAT{"WDAT"};
inline const std::string kDirProcessed{"1"};
// The data file of a processed spectrum (kind 1); an acquired spectrum uses TRN instead.
inline const std::string kFileK1{"K1"};
// Read first for an acquired spectrum and second for a processed one, so a key found in both files
// takes the value of the file read later, except ML1 to ML3 for kind 1.
inline const std::string kFileZPARS{"ZPARS"};
// Differs from ZPARS by one letter: this is the processing parameter file, read only for ICR
// spectra to get TILT.
inline const std::string kFileZPAR{"ZPAR"};
// Looked up in wdat/1 without regard to letter case; for an acquired spectrum GetFilePaths leaves
// the peak-list output untouched.
inline const std::string kFilePeakList{"PEAKLIST.XML"};
/// The entries besides "TRN" that make a folder of a file set a spectrum's, whatever of its files it lacks: its
/// acquisition parameters and its marker.
inline const std::vector<std::string> kSpectrumFolderMarkers{kFileMPARS, kFileMVTAG};

/// Boolean words of the parameter files (compared upper-cased).
inline const std::string kWordYES{"YES"};
// Parameter values are upper-cased before they are compared, so yes and Yes also match these
// words.
inline const std::string kWordNO{"NO"};
// A third boolean word besides YES and NO, matched in the same upper-cased way.
inline const std::string kWordXSFALSE{"XSFALSE"};

/// Path separator of the joined names.
inline const std::string kSeparator{"/"};

}  // namespace KVRA::QADO::KORIN
