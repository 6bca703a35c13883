/*
 * Gives FlushDevice a Visit for each of eight write item types, three KORIN and five TQF, each
 * ignoring its argument, so visiting any of these items does nothing.
 */
#include "qadogeneric/WriteInterfaces.h"

namespace KVRA::QADO::WRITE {

void FlushDevice::Visit(const KORIN::CKorinWritePeakList& /*peakList*/) {}
void FlushDevice::Visit(const KORIN::CKorinWriteSpectrumData& /*spectrumData*/) {}
void FlushDevice::Visit(const KORIN::CKorinWriteSpectrumParameter& /*parameter*/) {}
void FlushDevice::Visit(const TQF::CTqfWriteSpectrumLineData& /*lineData*/) {}
void FlushDevice::Visit(const TQF::CTqfWriteSpectrumRawData& /*profileData*/) {}
void FlushDevice::Visit(const TQF::CTqfWriteSpectrumParameter& /*parameter*/) {}
void FlushDevice::Visit(const TQF::CTqfWriteSegment& /*segment*/) {}
void FlushDevice::Visit(const TQF::CTqfWriteAcqDataMetaInfo& /*metaInfo*/) {}

}  // namespace KVRA::QADO::WRITE
