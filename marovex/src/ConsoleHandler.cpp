#include "marovex/ConsoleHandler.h"

namespace KVRA::MRV {

ConsoleHandler::~ConsoleHandler() = default;

}  // namespace KVRA::MRV
