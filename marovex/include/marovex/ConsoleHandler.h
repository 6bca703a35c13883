#pragma once
// The data-access layer's log handler of the converter: it drops every message, so nothing the
// data-access layer logs reaches the console.

#include "qadodef/QADOLog.h"

namespace KVRA::MRV {

class ConsoleHandler : public QADO::CQADOLogHandler {
public:
    ~ConsoleHandler() override;
};

}  // namespace KVRA::MRV
