/*
 * Explicitly instantiates ModuleRegistry for the opener and creator pairs in this file.
 */
#include "qadogeneric/Registry.h"

namespace KVRA::QADO {

template class ModuleRegistry<AcquiredDataOpener, ProcessedDataOpener>;
template class ModuleRegistry<AcquiredDataCreator, ProcessedDataCreator>;

}  // namespace KVRA::QADO
