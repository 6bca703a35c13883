// The record headers without logic of their own must compile on their own.
#include "qadodef/IAnonymousData.h"
#include "qadodef/QADOQuickInfo.h"

#include <type_traits>

static_assert(std::is_copy_constructible_v<KVRA::QADO::QADOQuickInfo>);
static_assert(std::is_abstract_v<KVRA::QADO::IAnonymousData>);
