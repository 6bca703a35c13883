// The compiled-in parameter table, built at compile time from one declarative list of the parameters.

#include "korinio/ParameterTable.h"

#include "ztl/LittleEndian.h"

#include <algorithm>
#include <bit>

namespace KVRA::KORINIO {

namespace {

using Kind = ParameterKind;

/// One parameter: name, domains, kind, count (bytes of a text, elements of an array, 0 for a scalar) and
/// default (the number for every element, or the text).
struct ParameterSpec {
    // At most 7 characters are kept: PutHeader copies the name with a limit of kParameterNameSize
    // (8), so the eighth byte stays the zero terminator.
    const char* name;
    // ParameterDomain bits, copied unchanged into flag bits 0-7 of the record.
    std::uint32_t domains;
    Kind kind;
    // For a text, the byte size of the value, including room for the terminator. For a number, the
    // element count of an array. Zero marks a scalar. Any nonzero count, or the Text kind, makes
    // the parameter out-of-line.
    std::uint32_t count;
    // Converted per kind when stored: narrowed to float for Float, truncated to int32 for Int,
    // Enum and YesNo, kept whole for Double. Ignored for Text.
    double value;
    // Used only for the Text kind; at most count - 1 of its characters are stored.
    const char* text;
};

// Listed by domain and kind; the table orders them by name.
constexpr ParameterSpec kParameters[] = {
    {"ACQMID", kMpar, Kind::Int, 0, 0, ""},
    {"ACQVSMA", kMpar, Kind::Int, 0, 3, ""},
    {"ACQVSMI", kMpar, Kind::Int, 0, 0, ""},
    {"DATE", kMpar, Kind::Int, 0, 0, ""},
    {"DR_end", kMpar, Kind::Int, 0, 6, ""},
    {"DR_set", kMpar, Kind::Int, 0, 12, ""},
    {"DR_strt", kMpar, Kind::Int, 0, 12, ""},
    {"DS", kMpar, Kind::Int, 0, 0, ""},
    {"DigDep", kMpar, Kind::Int, 0, 8, ""},
    {"GSpotId", kMpar, Kind::Int, 0, 0, ""},
    {"GSpotno", kMpar, Kind::Int, 0, -1, ""},
    {"QPXlOrd", kMpar, Kind::Int, 0, 0, ""},
    {"HiMassT", kMpar, Kind::Int, 0, 0, ""},
    {"LasFoc", kMpar, Kind::Int, 0, 0, ""},
    {"MapMode", kMpar, Kind::Int, 0, 0, ""},
    {"NBL", kMpar, Kind::Int, 0, 1, ""},
    {"NC", kMpar, Kind::Int, 0, 0, ""},
    {"NS", kMpar, Kind::Int, 0, 16, ""},
    {"NSdigit", kMpar, Kind::Int, 0, 1, ""},
    {"NoSHOTS", kMpar, Kind::Int, 0, 10, ""},
    {"PIEMode", kMpar, Kind::Int, 0, 0, ""},
    {"RG", kMpar, Kind::Int, 0, 1, ""},
    {"RunId", kMpar, Kind::Int, 0, 0, ""},
    {"SampId", kMpar, Kind::Int, 0, 0, ""},
    {"TD", kMpar, Kind::Int, 0, 8192, ""},
    {"TIB", kMpar, Kind::Int, 0, 5, ""},
    {"TargId", kMpar, Kind::Int, 0, 0, ""},
    {"TgCount", kMpar, Kind::Int, 0, 0, ""},
    {"YMAX_a", kMpar, Kind::Int, 0, 0, ""},
    {"YMIN_a", kMpar, Kind::Int, 0, 0, ""},
    {"AccE", kMpar, Kind::Float, 0, 20000, ""},
    {"CapEnt", kMpar, Kind::Float, 0, -4000, ""},
    {"CapExit", kMpar, Kind::Float, 0, 0, ""},
    {"Corona", kMpar, Kind::Float, 0, 0, ""},
    {"Cycle", kMpar, Kind::Float, 0, 100, ""},
    {"Cyl", kMpar, Kind::Float, 0, 0, ""},
    {"DCOff1", kMpar, Kind::Float, 0, 0, ""},
    {"DE", kMpar, Kind::Float, 0, 625, ""},
    {"DPCAL1", kMpar, Kind::Float, 0, 0, ""},
    {"DW", kMpar, Kind::Float, 0, 0.08, ""},
    {"DeflOff", kMpar, Kind::Float, 0, 30, ""},
    {"DigTrig", kMpar, Kind::Float, 0, 100, ""},
    {"DryFlow", kMpar, Kind::Float, 0, 0, ""},
    {"DryTemp", kMpar, Kind::Float, 0, 150, ""},
    {"EOSTime", kMpar, Kind::Float, 0, 0.928, ""},
    {"EndP", kMpar, Kind::Float, 0, -3500, ""},
    {"Extract", kMpar, Kind::Float, 0, 0, ""},
    {"FOV", kMpar, Kind::Float, 0, 20, ""},
    {"FW", kMpar, Kind::Float, 0, 2500, ""},
    {"FpWinHi", kMpar, Kind::Float, 0, 0, ""},
    {"FpWinLo", kMpar, Kind::Float, 0, 0, ""},
    {"GDETime", kMpar, Kind::Float, 0, 0, ""},
    {"Gate", kMpar, Kind::Float, 0, 100, ""},
    {"LASP", kMpar, Kind::Float, 0, 1, ""},
    {"MW_low", kMpar, Kind::Float, 0, 15, ""},
    {"Masserr", kMpar, Kind::Float, 0, 1000, ""},
    {"NebFlow", kMpar, Kind::Float, 0, 0, ""},
    {"NebTemp", kMpar, Kind::Float, 0, 30, ""},
    {"PULSER", kMpar, Kind::Float, 0, 10, ""},
    {"RFAmp", kMpar, Kind::Float, 0, 600, ""},
    {"RFFreq", kMpar, Kind::Float, 0, 5, ""},
    {"Repel", kMpar, Kind::Float, 0, 20, ""},
    {"Skim1", kMpar, Kind::Float, 0, 20, ""},
    {"Sync", kMpar, Kind::Float, 0, 1, ""},
    {"Trans", kMpar, Kind::Float, 0, 100, ""},
    {"Trap", kMpar, Kind::Float, 0, 45, ""},
    {"UDeflL", kMpar, Kind::Float, 0, 0, ""},
    {"UGrid", kMpar, Kind::Float, 0, 0, ""},
    {"ULensR", kMpar, Kind::Float, 0, 0, ""},
    {"UPAcc", kMpar, Kind::Float, 0, 0, ""},
    {"URepel", kMpar, Kind::Float, 0, 9000, ""},
    {"Uhim", kMpar, Kind::Float, 0, 0, ""},
    {"Urefl", kMpar, Kind::Float, 0, 0, ""},
    {"XLens", kMpar, Kind::Float, 0, -50, ""},
    {"AOfs", kMpar, Kind::Double, 0, 0, ""},
    {"DefDly", kMpar, Kind::Double, 0, 0, ""},
    {"FPCAL1", kMpar, Kind::Double, 0, 1, ""},
    {"FPCAL2", kMpar, Kind::Double, 0, 0, ""},
    {"FPCAL3", kMpar, Kind::Double, 0, 0, ""},
    {"FPMASS", kMpar, Kind::Double, 0, 2466.7, ""},
    {"FPSHIFT", kMpar, Kind::Double, 0, 0, ""},
    {"QPXML3", kMpar, Kind::Double, 0, 0, ""},
    {"QPXlBHi", kMpar, Kind::Double, 0, 0, ""},
    {"QPXlBLo", kMpar, Kind::Double, 0, 0, ""},
    {"Qpxgc0", kMpar, Kind::Double, 0, 0, ""},
    {"Qpxgc2", kMpar, Kind::Double, 0, 0, ""},
    {"IS2BNDV", kMpar, Kind::Double, 0, 0, ""},
    {"LBNDVAL", kMpar, Kind::Double, 0, 0, ""},
    {"HvaHV1", kMpar, Kind::Double, 0, 0, ""},
    {"HvaHV2", kMpar, Kind::Double, 0, 0, ""},
    {"Heva1", kMpar, Kind::Double, 0, 0, ""},
    {"Heva2", kMpar, Kind::Double, 0, 0, ""},
    {"ML1", kMpar, Kind::Double, 0, 20000, ""},
    {"ML1_raw", kMpar, Kind::Double, 0, 400000, ""},
    {"ML2", kMpar, Kind::Double, 0, 0, ""},
    {"ML2_raw", kMpar, Kind::Double, 0, 0, ""},
    {"ML3", kMpar, Kind::Double, 0, 0, ""},
    {"ML3_raw", kMpar, Kind::Double, 0, 0, ""},
    {"MSupMz", kMpar, Kind::Double, 0, 0, ""},
    {"OFFSET", kMpar, Kind::Double, 0, 1000, ""},
    {"PIEDLY", kMpar, Kind::Double, 0, 0, ""},
    {"RBNDVAL", kMpar, Kind::Double, 0, 0, ""},
    {"Ref2", kMpar, Kind::Double, 0, 0, ""},
    {"Ref3", kMpar, Kind::Double, 0, 0, ""},
    {"RetTime", kMpar, Kind::Double, 0, 0, ""},
    {"SF", kMpar, Kind::Double, 0, 0, ""},
    {"SFO1", kMpar, Kind::Double, 0, 0, ""},
    {"SW", kMpar, Kind::Double, 0, 0, ""},
    {"SW_p", kMpar, Kind::Double, 0, 100, ""},
    {"THva", kMpar, Kind::Double, 0, 0, ""},
    {"THvaCor", kMpar, Kind::Double, 0, 0, ""},
    {"THeva", kMpar, Kind::Double, 0, 0, ""},
    {"TPLMS", kMpar, Kind::Double, 0, 0, ""},
    {"UBg", kMpar, Kind::Double, 0, 0, ""},
    {"ADC", kMpar, Kind::Enum, 0, 1, ""},
    {"AQ_mod", kMpar, Kind::Enum, 0, 2, ""},
    {"AppTyp", kMpar, Kind::Enum, 0, 0, ""},
    {"BYTORDA", kMpar, Kind::Enum, 0, 0, ""},
    {"CTOF", kMpar, Kind::Enum, 0, 0, ""},
    {"Calmet", kMpar, Kind::Enum, 0, 0, ""},
    {"CapHtr", kMpar, Kind::Enum, 0, 0, ""},
    {"DIGTYP", kMpar, Kind::Enum, 0, 0, ""},
    {"DataTyp", kMpar, Kind::Enum, 0, 0, ""},
    {"DrySW", kMpar, Kind::Enum, 0, 0, ""},
    {"EsiMode", kMpar, Kind::Enum, 0, 0, ""},
    {"GDEDLY", kMpar, Kind::Enum, 0, 0, ""},
    {"GatStr", kMpar, Kind::Enum, 0, 0, ""},
    {"InstTyp", kMpar, Kind::Enum, 0, 0, ""},
    {"MatSup", kMpar, Kind::Enum, 0, 0, ""},
    {"NebSW", kMpar, Kind::Enum, 0, 0, ""},
    {"PAPS", kMpar, Kind::Enum, 0, 0, ""},
    {"PR", kMpar, Kind::Enum, 0, 1, ""},
    {"RTSmoo", kMpar, Kind::Enum, 0, 0, ""},
    {"Realign", kMpar, Kind::Enum, 0, 0, ""},
    {"SPType", kMpar, Kind::Enum, 0, 0, ""},
    {"ANT", kMpar, Kind::YesNo, 0, 0, ""},
    {"CIDOn", kMpar, Kind::YesNo, 0, 0, ""},
    {"DComp", kMpar, Kind::YesNo, 0, 0, ""},
    {"Enhance", kMpar, Kind::YesNo, 0, 0, ""},
    {"DRIMON", kMpar, Kind::YesNo, 0, 0, ""},
    {"FPON", kMpar, Kind::YesNo, 0, 0, ""},
    {"Flatlin", kMpar, Kind::YesNo, 0, 0, ""},
    {"GDEON", kMpar, Kind::YesNo, 0, 0, ""},
    {"HITURBO", kMpar, Kind::YesNo, 0, 0, ""},
    {"QPXlUse", kMpar, Kind::YesNo, 0, 1, ""},
    {"ISD", kMpar, Kind::YesNo, 0, 0, ""},
    {"IsCalib", kMpar, Kind::YesNo, 0, 0, ""},
    {"LLNSBND", kMpar, Kind::YesNo, 0, 0, ""},
    {"RLNSBND", kMpar, Kind::YesNo, 0, 0, ""},
    {"UIS2BND", kMpar, Kind::YesNo, 0, 0, ""},
    {"ACQMETH", kMpar, Kind::Text, 520, 0, ""},
    {"AQ_DATE", kMpar, Kind::Text, 104, 0, ""},
    {"AUNM", kMpar, Kind::Text, 24, 0, "\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01"},
    {"RVMeth", kMpar, Kind::Text, 264, 0, ""},
    {"CHIPNO", kMpar, Kind::Text, 80, 0, ""},
    {"CMT3", kMpar, Kind::Text, 80, 0, ""},
    {"CMT4", kMpar, Kind::Text, 80, 0, ""},
    {"CalStar", kMpar, Kind::Text, 8192, 0, ""},
    {"DOMNAME", kMpar, Kind::Text, 40, 0, ""},
    {"QVMeth", kMpar, Kind::Text, 264, 0, ""},
    {"DRIMCal", kMpar, Kind::Text, 264, 0, ""},
    {"JQVer", kMpar, Kind::Text, 40, 0, ""},
    {"GEOFILE", kMpar, Kind::Text, 88, 0, ""},
    {"Gelcode", kMpar, Kind::Text, 32, 0, ""},
    {"QPXStr", kMpar, Kind::Text, 1024, 0, ""},
    {"ID_raw", kMpar, Kind::Text, 64, 0, ""},
    {"INSTRUM", kMpar, Kind::Text, 16, 0, ""},
    {"InstrID", kMpar, Kind::Text, 64, 0, ""},
    {"MOTPOS", kMpar, Kind::Text, 80, 0, "(0.0,0.0)"},
    {"Mctrlst", kMpar, Kind::Text, 208, 0, ""},
    {"VLQCal", kMpar, Kind::Text, 8192, 0, ""},
    {"VLQCalr", kMpar, Kind::Text, 8192, 0, ""},
    {"OS9PATH", kMpar, Kind::Text, 256, 0, ""},
    {"PATCHNO", kMpar, Kind::Text, 24, 0, ""},
    {"PATH", kMpar, Kind::Text, 256, 0, ""},
    {"PULPROG", kMpar, Kind::Text, 16, 0, ""},
    {"RUNNM", kMpar, Kind::Text, 80, 0, ""},
    {"SPOTNO", kMpar, Kind::Text, 80, 0, ""},
    {"TgIDS", kMpar, Kind::Text, 56, 0, ""},
    {"TgSer", kMpar, Kind::Text, 24, 0, ""},
    {"TgTyp", kMpar, Kind::Text, 24, 0, ""},
    {"VDLIST", kMpar, Kind::Text, 16, 0, "DDDDDDDDDDDDDDD"},
    {"VOLTNM", kMpar, Kind::Text, 80, 0, ""},
    {"Vexalc1", kMpar, Kind::Text, 4008, 0, ""},
    {"Vexalc2", kMpar, Kind::Text, 4008, 0, ""},
    {"XACQVS", kMpar, Kind::Text, 24, 0, "3.0"},
    {"Xml1", kMpar, Kind::Text, 4008, 0, ""},
    {"D", kMpar, Kind::Float, 32, 0, ""},
    {"P", kMpar, Kind::Float, 32, 0, ""},
    {"QS", kMpar, Kind::Float, 8, 83, ""},
    {"QPXal", kMpar, Kind::Double, 32, 0, ""},
    {"IN", kMpar, Kind::Double, 32, 0.001, ""},
    {"HEVAC", kMpar, Kind::Double, 3, 0, ""},
    {"PLMSC", kMpar, Kind::Double, 3, 0, ""},
    {"DELAY", kMpar | kZpar, Kind::Int, 0, 0, ""},
    {"LINDIS", kMpar | kZpar, Kind::Int, 0, 0, ""},
    {"SumShot", kMpar | kZpar, Kind::Int, 0, 0, ""},
    {"ATTEN", kMpar | kZpar, Kind::Float, 0, 0, ""},
    {"PULSREP", kMpar | kZpar, Kind::Float, 0, 10000, ""},
    {"REPHZ", kMpar | kZpar, Kind::Float, 0, 1, ""},
    {"RefFull", kMpar | kZpar, Kind::Float, 0, 0, ""},
    {"ReflE", kMpar | kZpar, Kind::Float, 0, 0, ""},
    {"Sens1", kMpar | kZpar, Kind::Float, 0, 0, ""},
    {"Sens2", kMpar | kZpar, Kind::Float, 0, 0, ""},
    {"Uis1", kMpar | kZpar, Kind::Float, 0, 0, ""},
    {"Uis2", kMpar | kZpar, Kind::Float, 0, 0, ""},
    {"Ulens", kMpar | kZpar, Kind::Float, 0, 0, ""},
    {"AccE_is", kMpar | kZpar, Kind::Double, 0, 0, ""},
    {"Parent", kMpar | kZpar, Kind::Double, 0, 1000, ""},
    {"Udefl", kMpar | kZpar, Kind::Double, 0, 0, ""},
    {"UdetL", kMpar | kZpar, Kind::Double, 0, 0, ""},
    {"UdetR", kMpar | kZpar, Kind::Double, 0, 0, ""},
    {"Uhimass", kMpar | kZpar, Kind::Double, 0, 0, ""},
    {"Uref_is", kMpar | kZpar, Kind::Double, 0, 0, ""},
    {"DTATYPE", kMpar | kZpar, Kind::Enum, 0, 0, ""},
    {"MC2", kMpar | kZpar, Kind::Enum, 0, 4, ""},
    {"POLARI", kMpar | kZpar, Kind::Enum, 0, 0, ""},
    {"CALNAM1", kMpar | kZpar, Kind::Text, 56, 0, ""},
    {"CALNAM2", kMpar | kZpar, Kind::Text, 56, 0, ""},
    {"CALNAM3", kMpar | kZpar, Kind::Text, 56, 0, ""},
    {"CALNAM4", kMpar | kZpar, Kind::Text, 56, 0, ""},
    {"CALNAM5", kMpar | kZpar, Kind::Text, 56, 0, ""},
    {"CALNAM6", kMpar | kZpar, Kind::Text, 56, 0, ""},
    {"CALNAM7", kMpar | kZpar, Kind::Text, 56, 0, ""},
    {"CMT1", kMpar | kZpar, Kind::Text, 256, 0, ""},
    {"CMT2", kMpar | kZpar, Kind::Text, 256, 0, ""},
    {"OpId", kMpar | kZpar, Kind::Text, 48, 0, "TOF"},
    {"PEPURL", kMpar | kZpar, Kind::Text, 528, 0, "pep_search"},
    {"PostPr", kMpar | kZpar, Kind::Text, 520, 0, ""},
    {"SMOPTS", kMpar | kZpar, Kind::Int, 16, 0, ""},
    {"WEND", kMpar | kZpar, Kind::Int, 4, 30000, ""},
    {"WINY", kMpar | kZpar, Kind::Int, 4, 3, ""},
    {"WSTART", kMpar | kZpar, Kind::Int, 4, 0, ""},
    {"PDELAY", kMpar | kZpar, Kind::Float, 4, 10, ""},
    {"PDURA", kMpar | kZpar, Kind::Float, 4, 10, ""},
    {"CALME", kMpar | kZpar, Kind::Double, 16, 0, ""},
    {"CALMR", kMpar | kZpar, Kind::Double, 16, 0, ""},
    {"ABSG", kZpar, Kind::Int, 0, 5, ""},
    {"BASLSEG", kZpar, Kind::Int, 0, 10, ""},
    {"CLPTS", kZpar, Kind::Int, 0, 0, ""},
    {"FILNO", kZpar, Kind::Int, 0, 0, ""},
    {"HvaOrd", kZpar, Kind::Int, 0, 0, ""},
    {"MAXPKS", kZpar, Kind::Int, 0, 200, ""},
    {"MSDTAID", kZpar, Kind::Int, 0, -1, ""},
    {"NC_proc", kZpar, Kind::Int, 0, 0, ""},
    {"NSP", kZpar, Kind::Int, 0, 1, ""},
    {"NTH_PI", kZpar, Kind::Int, 0, 0, ""},
    {"NZP", kZpar, Kind::Int, 0, 0, ""},
    {"OCPOrd", kZpar, Kind::Int, 0, 0, ""},
    {"PSDOrd", kZpar, Kind::Int, 0, 0, ""},
    {"SAMPNO", kZpar, Kind::Int, 0, 0, ""},
    {"SI", kZpar, Kind::Int, 0, 8192, ""},
    {"SMONUM", kZpar, Kind::Int, 0, 0, ""},
    {"SPCOrd", kZpar, Kind::Int, 0, 0, ""},
    {"SPOTID", kZpar, Kind::Int, 0, -1, ""},
    {"STSI", kZpar, Kind::Int, 0, 0, ""},
    {"STSR", kZpar, Kind::Int, 0, 0, ""},
    {"T1D", kZpar, Kind::Int, 0, 5, ""},
    {"TDeff", kZpar, Kind::Int, 0, 0, ""},
    {"TIC_rhi", kZpar, Kind::Int, 0, 1, ""},
    {"TIC_rlo", kZpar, Kind::Int, 0, 1, ""},
    {"XDIM", kZpar, Kind::Int, 0, 64, ""},
    {"YMAX_p", kZpar, Kind::Int, 0, 0, ""},
    {"YMIN_p", kZpar, Kind::Int, 0, 0, ""},
    {"ABSF1", kZpar, Kind::Float, 0, 10, ""},
    {"ABSF2", kZpar, Kind::Float, 0, 0, ""},
    {"ABSL", kZpar, Kind::Float, 0, 3, ""},
    {"AZFE", kZpar, Kind::Float, 0, 0.1, ""},
    {"AZFW", kZpar, Kind::Float, 0, 0.5, ""},
    {"Ame", kZpar, Kind::Float, 0, 0, ""},
    {"DC", kZpar, Kind::Float, 0, 1, ""},
    {"FWidth", kZpar, Kind::Float, 0, 0.75, ""},
    {"GB", kZpar, Kind::Float, 0, 0.1, ""},
    {"GOODNLV", kZpar, Kind::Float, 0, 0, ""},
    {"INTSCL", kZpar, Kind::Float, 0, 1, ""},
    {"ISEN", kZpar, Kind::Float, 0, 128, ""},
    {"LB", kZpar, Kind::Float, 0, 1, ""},
    {"MAXI", kZpar, Kind::Float, 0, 10000, ""},
    {"MI", kZpar, Kind::Float, 0, 0, ""},
    {"MPWCH", kZpar, Kind::Float, 0, 1000, ""},
    {"MPWM", kZpar, Kind::Float, 0, 1000, ""},
    {"NOISE", kZpar, Kind::Float, 0, 0, ""},
    {"PC", kZpar, Kind::Float, 0, 4, ""},
    {"PHC0", kZpar, Kind::Float, 0, 0, ""},
    {"PHC1", kZpar, Kind::Float, 0, 0, ""},
    {"PPERC", kZpar, Kind::Float, 0, 80, ""},
    {"PsdHi", kZpar, Kind::Float, 0, 1.05, ""},
    {"PsdLo", kZpar, Kind::Float, 0, 0.85, ""},
    {"SCALINT", kZpar, Kind::Float, 0, 1, ""},
    {"SCALSPC", kZpar, Kind::Float, 0, 1, ""},
    {"SSB", kZpar, Kind::Float, 0, 0, ""},
    {"S_DEV", kZpar, Kind::Float, 0, 0, ""},
    {"Subbpar", kZpar, Kind::Float, 0, 0.8, ""},
    {"TIC_gct", kZpar, Kind::Float, 0, 0, ""},
    {"TM1", kZpar, Kind::Float, 0, 0.1, ""},
    {"TM2", kZpar, Kind::Float, 0, 0.9, ""},
    {"CalPrnt", kZpar, Kind::Double, 0, 0, ""},
    {"Dy2max", kZpar, Kind::Double, 0, 40, ""},
    {"HvaBHi", kZpar, Kind::Double, 0, 0, ""},
    {"HvaBLo", kZpar, Kind::Double, 0, 0, ""},
    {"MEAN", kZpar, Kind::Double, 0, 0, ""},
    {"NTH_PF", kZpar, Kind::Double, 0, 0, ""},
    {"Psdc0", kZpar, Kind::Double, 0, 0, ""},
    {"Psdc1", kZpar, Kind::Double, 0, 0, ""},
    {"Psdc2", kZpar, Kind::Double, 0, 0, ""},
    {"TIC_max", kZpar, Kind::Double, 0, 0, ""},
    {"TIC_min", kZpar, Kind::Double, 0, 0, ""},
    {"AUTOLAB", kZpar, Kind::Enum, 0, 0, ""},
    {"BC_mod", kZpar, Kind::Enum, 0, 0, ""},
    {"BYTORDP", kZpar, Kind::Enum, 0, 0, ""},
    {"CLSTAT", kZpar, Kind::Enum, 0, 0, ""},
    {"DATMOD", kZpar, Kind::Enum, 0, 1, ""},
    {"FT_mod", kZpar, Kind::Enum, 0, 0, ""},
    {"INTBC", kZpar, Kind::Enum, 0, 1, ""},
    {"PH_mod", kZpar, Kind::Enum, 0, 0, ""},
    {"PP_meth", kZpar, Kind::Enum, 0, 1, ""},
    {"SYMM", kZpar, Kind::Enum, 0, 0, ""},
    {"TICcorr", kZpar, Kind::Enum, 0, 2, ""},
    {"WDW", kZpar, Kind::Enum, 0, 1, ""},
    {"BASLSUB", kZpar, Kind::YesNo, 0, 0, ""},
    {"QPXon", kZpar, Kind::YesNo, 0, 0, ""},
    {"Lms2osp", kZpar, Kind::YesNo, 0, 0, ""},
    {"REVERSE", kZpar, Kind::YesNo, 0, 0, ""},
    {"RmFrag", kZpar, Kind::YesNo, 0, 1, ""},
    {"Subbasl", kZpar, Kind::YesNo, 0, 0, ""},
    {"AUNMP", kZpar, Kind::Text, 16, 0, ""},
    {"Acalm", kZpar, Kind::Text, 248, 0, ""},
    {"Acquver", kZpar, Kind::Text, 32, 0, "5.1.15"},
    {"BLDNM", kZpar, Kind::Text, 136, 0, "averagine.bld"},
    {"QDMeth", kZpar, Kind::Text, 208, 0, ""},
    {"CLDATE", kZpar, Kind::Text, 48, 0, ""},
    {"CLREFNM", kZpar, Kind::Text, 104, 0, ""},
    {"COMFILE", kZpar, Kind::Text, 56, 0, "TofComment"},
    {"CalStat", kZpar, Kind::Text, 8192, 0, ""},
    {"DFILT", kZpar, Kind::Text, 16, 0, ""},
    {"QVVer", kZpar, Kind::Text, 40, 0, ""},
    {"FUZFILE", kZpar, Kind::Text, 80, 0, ""},
    {"GENMETH", kZpar, Kind::Text, 80, 0, ""},
    {"ID", kZpar, Kind::Text, 64, 0, ""},
    {"IDref", kZpar, Kind::Text, 64, 0, ""},
    {"II_path", kZpar, Kind::Text, 136, 0, ""},
    {"IR_path", kZpar, Kind::Text, 136, 0, ""},
    {"Mctrlp", kZpar, Kind::Text, 208, 0, ""},
    {"PCRMETH", kZpar, Kind::Text, 520, 0, ""},
    {"PKFILE", kZpar, Kind::Text, 256, 0, "masslist"},
    {"PROCMAC", kZpar, Kind::Text, 88, 0, ""},
    {"QTmeth", kZpar, Kind::Text, 256, 0, ""},
    {"PsdList", kZpar, Kind::Text, 80, 0, ""},
    {"REFLIST", kZpar, Kind::Text, 128, 0, ""},
    {"RunGUID", kZpar, Kind::Text, 64, 0, ""},
    {"SEQMETH", kZpar, Kind::Text, 520, 0, ""},
    {"SMPNAM", kZpar, Kind::Text, 208, 0, ""},
    {"SNPMETH", kZpar, Kind::Text, 520, 0, ""},
    {"SREGLST", kZpar, Kind::Text, 16, 0, "RRRRRRRRRRRRRRR"},
    {"TI", kZpar, Kind::Text, 1024, 0, ""},
    {"XMACRO", kZpar, Kind::Text, 80, 0, ""},
    {"Xml2", kZpar, Kind::Text, 4008, 0, ""},
    {"HvaCal", kZpar, Kind::Double, 16, 0, ""},
    {"PSDOCP", kZpar, Kind::Double, 16, 0, ""},
    {"PSDSPC", kZpar, Kind::Double, 16, 0, ""},
    {"SIC_gco", kZpar | kDispl, Kind::Double, 0, 0, ""},
    {"SIC_gct", kZpar | kDispl, Kind::Double, 0, 0, ""},
    {"SIC_ion", kZpar | kDispl, Kind::Double, 0, 0, ""},
    {"SIC_max", kZpar | kDispl, Kind::Double, 0, 0, ""},
    {"SIC_min", kZpar | kDispl, Kind::Double, 0, 0, ""},
    {"TIC_gco", kZpar | kDispl, Kind::Double, 0, 0, ""},
    {"TIC_hig", kZpar | kDispl, Kind::Double, 0, 0, ""},
    {"TIC_low", kZpar | kDispl, Kind::Double, 0, 0, ""},
    {"RunDId", kSetup | kMpar, Kind::Int, 0, 0, ""},
    {"PARNM", kSetup | kMpar, Kind::Text, 80, 0, ""},
    {"AQOP_m", kMpar | kZpar | kOutd, Kind::Enum, 0, 0, ""},
    {"EXPNO", kCurd, Kind::Int, 0, 1, ""},
    {"PROCNO", kCurd, Kind::Int, 0, 1, ""},
    {"ParDim", kCurd, Kind::Int, 0, 0, ""},
    {"SEGNO", kCurd, Kind::Int, 0, 1, ""},
    {"BufType", kCurd, Kind::YesNo, 0, 0, ""},
    {"DU", kCurd, Kind::Text, 16, 0, ""},
    {"NAME", kCurd, Kind::Text, 16, 0, ""},
    {"TYPE", kCurd, Kind::Text, 8, 0, ""},
    {"USER", kCurd, Kind::Text, 16, 0, ""},
    {"TDoff", kDispl | kCurd, Kind::Int, 0, 0, ""},
};

// Spec count; with the two framing rows it gives the 383 rows of the sorted part.
constexpr std::size_t kParameterCount = std::size(kParameters);
// Pins the list length. Adding or removing a parameter changes both this count and the byte
// length, which BuildTable checks against kParameterTableSize.
static_assert(kParameterCount == 381);

// Byte-wise name order matching strcmp, written by hand because std::strcmp cannot be evaluated at
// compile time. Uppercase sorts before lowercase: "DW" < "DeflOff", since 'W' (0x57) < 'e' (0x65).
constexpr int CompareNames(const char* a, const char* b)
{
    // Advances both names in step until they differ or the shared terminator is reached.
    for (;; ++a, ++b) {
        // Bytes are compared as unsigned char, so a byte above 0x7F orders as strcmp orders it,
        // not as a negative char.
        const auto ca = static_cast<unsigned char>(*a);
        const auto cb = static_cast<unsigned char>(*b);
        // A shorter name that is a prefix sorts first. "ML1" against "ML1_raw" stops at index 3
        // with 0 < '_', giving -1.
        if (ca != cb || ca == 0) {
            return ca < cb ? -1 : ca > cb ? 1 : 0;
        }
    }
}

// Bytes per element by kind: 8 for Double, 1 for Text, and 4 for every other value. That includes
// Int, Float, Enum and YesNo, and also kind values not in the enumeration, such as the 0 that
// "ENDE" decodes to.
constexpr std::uint32_t ElementSizeOf(Kind kind)
{
    return kind == Kind::Double ? 8 : kind == Kind::Text ? 1 : 4;
}

// A text or an array cannot live in the 8-byte slot of a sorted row, so it gets a value-area
// entry.
constexpr bool IsOutOfLine(const ParameterSpec& p)
{
    return p.kind == Kind::Text || p.count > 0;
}

// Example: "OpId" (Text, 48) gives 48. "WEND" (Int, 4 elements) gives 16. "IN" (Double, 32) gives
// 256. The scalar "FPMASS" (Double) gives 8, so every scalar fits its 8-byte slot.
constexpr std::uint32_t ValueSize(const ParameterSpec& p)
{
    return p.kind == Kind::Text ? p.count : ElementSizeOf(p.kind) * (p.count > 0 ? p.count : 1);
}

// Fills the block at compile time. `table{}` zeroes all 77,056 bytes, and every byte not written
// later stays 0. That zero supplies the reference and unused header words, the terminators after
// names and texts, the end entry's value bytes and the closing four bytes.
struct Builder {
    ParameterTable table{};

    // Stores least significant byte first whatever the host order. The row count 383 (0x17F)
    // becomes 7F 01 00 00.
    constexpr void Put32(std::size_t offset, std::uint32_t value)
    {
        for (std::size_t i = 0; i < 4; ++i) {
            table[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    // Same byte order for the 64-bit pattern of a double.
    constexpr void Put64(std::size_t offset, std::uint64_t value)
    {
        for (std::size_t i = 0; i < 8; ++i) {
            table[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    // Writes no terminator of its own; it relies on the zeroed block. At most limit - 1 characters
    // are copied, so the last byte of the field stays 0 even when the text is longer.
    constexpr void PutText(std::size_t offset, const char* text, std::size_t limit)
    {
        // Stops at the text's own terminator or one byte short of the limit, whichever comes
        // first.
        for (std::size_t i = 0; i + 1 < limit && text[i] != '\0'; ++i) {
            table[offset + i] = static_cast<std::uint8_t>(text[i]);
        }
    }
    // Writes name, size and flags. Header bytes 16-23 (the reference and unused words) are left at
    // their zero.
    constexpr void PutHeader(std::size_t offset, const char* name, std::uint32_t size, std::uint32_t flags)
    {
        PutText(offset, name, kParameterNameSize);
        Put32(offset + 8, size);
        Put32(offset + 12, flags);
    }
    // Writes the default value at `offset`. That is either a sorted row's slot or a value-area
    // entry, whose size the caller has already reserved.
    constexpr void PutDefault(std::size_t offset, const ParameterSpec& p)
    {
        // A text default is cut to count - 1 characters. The rest of its count bytes stay zero.
        if (p.kind == Kind::Text) {
            PutText(offset, p.text, p.count);
            return;
        }
        // A scalar is treated as an array of one, so both share the loop.
        const std::uint32_t elements = p.count > 0 ? p.count : 1;
        // Every element of an array gets the same default. "WEND" stores 30000 four times, at
        // offsets 0, 4, 8 and 12.
        for (std::uint32_t i = 0; i < elements; ++i) {
            const std::size_t at = offset + i * ElementSizeOf(p.kind);
            if (p.kind == Kind::Double) {
                // std::bit_cast keeps this a constant expression. The double's IEEE bit pattern is
                // stored as-is.
                Put64(at, std::bit_cast<std::uint64_t>(p.value));
            } else if (p.kind == Kind::Float) {
                // Narrowed first, so 0.08 ("DW") is stored as the nearest float, not the double
                // value.
                Put32(at, std::bit_cast<std::uint32_t>(static_cast<float>(p.value)));
            } else {
                // Truncates through int32 before widening. "GSpotno" = -1 becomes the bytes FF FF
                // FF FF.
                Put32(at, static_cast<std::uint32_t>(static_cast<std::int32_t>(p.value)));
            }
        }
    }
};

// Places the kind in flag bits 16-19. Text (8) gives 0x80000.
constexpr std::uint32_t KindFlags(Kind kind)
{
    return static_cast<std::uint32_t>(kind) << kKindShift;
}

// Lays out the three parts described in the header: sorted rows, value area, end entry.
// Out-of-line entries are appended in the same pass that fills the rows, so the value area follows
// name order too.
constexpr ParameterTable BuildTable()
{
    // Sorts pointers, leaving kParameters in its domain-and-kind order. Each row index then comes
    // from the sorted position alone.
    std::array<const ParameterSpec*, kParameterCount> sorted{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        sorted[i] = &kParameters[i];
    }
    // std::sort is usable in constant evaluation. The comparator is a strict ordering built on
    // CompareNames.
    std::sort(sorted.begin(), sorted.end(),
              [](const ParameterSpec* a, const ParameterSpec* b) { return CompareNames(a->name, b->name) < 0; });

    // The rows 0 and 382 are written after the loop. All regions are disjoint, so the write order
    // does not matter.
    Builder b;
    // Parameter rows plus "A000" and "Zzzz": 381 + 2 = 383.
    const std::uint32_t rows = static_cast<std::uint32_t>(kParameterCount) + 2;
    // The value area starts right after the sorted part, at 383 * 32 = 12,256.
    std::size_t area = rows * kSortedRowSize;
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        const ParameterSpec& p = *sorted[i];
        // Sorted index i goes to row i + 1, because row 0 is "A000". The first parameter lands at
        // byte 32.
        const std::size_t row = (i + 1) * kSortedRowSize;
        // Example: "OpId" (kMpar | kZpar, Text, out-of-line) gives 0x06 | 0x80000 | 0x100000 =
        // 0x180006. The scalar "DELAY" gives 0x10006.
        const std::uint32_t flags = p.domains | KindFlags(p.kind) | (IsOutOfLine(p) ? kOutOfLine : 0);
        // The row carries the full value size even for an out-of-line parameter. That size
        // describes the value-area entry, not the 8-byte slot.
        b.PutHeader(row, p.name, ValueSize(p), flags);
        if (!IsOutOfLine(p)) {
            b.PutDefault(row + kRecordHeaderSize, p);
            continue;
        }
        // Limit 5 lets all four characters of "ZZ00" through; the remaining four slot bytes stay
        // zero.
        b.PutText(row + kRecordHeaderSize, "ZZ00", 5);
        // The entry repeats the row's header, so a reader holding either record sees the same
        // name, size and flags.
        b.PutHeader(area, p.name, ValueSize(p), flags);
        b.PutDefault(area + kRecordHeaderSize, p);
        // Each entry takes 24 header bytes plus its value size. "OpId" advances the area by 72
        // bytes.
        area += kRecordHeaderSize + ValueSize(p);
    }
    // Closing row at (381 + 1) * 32 = 12,224: size 4, kind Int, value slot left zero.
    b.PutHeader((kParameterCount + 1) * kSortedRowSize, "Zzzz", 4, KindFlags(Kind::Int));
    // Flags 0: no domain, kind 0, not out-of-line. Its four value bytes stay zero.
    b.PutHeader(area, "ENDE", 4, 0);
    // Byte length up to the end of the end entry's value, excluding the four zero bytes that close
    // the block.
    const std::size_t length = area + kRecordHeaderSize + 4;
    // Size 8 covers the two u32 values written next into its slot.
    b.PutHeader(0, "A000", 8, KindFlags(Kind::Int));
    // Row count at slot offset 0 (byte 24).
    b.Put32(kRecordHeaderSize, rows);
    // Byte length at slot offset 4 (byte 28).
    b.Put32(kRecordHeaderSize + 4, static_cast<std::uint32_t>(length));
    // The block closes with four zero bytes behind the end entry; a list that does not fill it exactly
    // fails here at compile time.
    if (length + 4 != kParameterTableSize) {
        // A throw reached during constant evaluation makes BuildTable non-constant, so the
        // constinit initialization below fails to compile instead of producing a wrong block.
        throw "parameter list does not fill the table";
    }
    // Returned by value; the Builder and sorted pointers exist only during compilation.
    return b.table;
}

// constinit forces the block to be built at compile time and statically initialized. It is
// therefore in place before any dynamic initializer can call CompiledParameterTable.
constinit const ParameterTable kCompiledTable = BuildTable();

}  // namespace

// Returns the shared read-only block. Callers that store values must work on a copy of it.
const ParameterTable& CompiledParameterTable()
{
    return kCompiledTable;
}

std::uint32_t ParRecord::Size() const
{
    // Reads the size field at header offset 8, which Put32 stored least significant byte first.
    return ZTL::GENERIC::DecodeLittleEndian<std::uint32_t>(m_data + 8);
}

std::uint32_t ParRecord::Flags() const
{
    // Reads the flags at header offset 12: domains, kind and the out-of-line bit.
    return ZTL::GENERIC::DecodeLittleEndian<std::uint32_t>(m_data + 12);
}

std::uint32_t ParRecord::ElementSize() const
{
    // Uses the kind decoded from the flags. For "ENDE" (flags 0) that is 4, and for a Text record
    // 1, so ElementCount of a text equals its byte size.
    return ElementSizeOf(Kind());
}

}  // namespace KVRA::KORINIO
