// The record headers without logic of their own must compile on their own.
#include "qadodef/IAnonymousData.h"
#include "qadodef/QADOQuickInfo.h"

#include <type_traits>

static_assert(std::is_copy_constructible_v<KVRA::QADO::QADOQuickInfo>);
static_assert(std::is_abstract_v<KVRA::QADO::IAnonymousData>);

#include "qadodef/LibraryVersion.h"

#include <string_view>

// Header records keep at most 31 characters of the version text.
static_assert(std::string_view(KVRA::QADO::LibraryVersion) == "QADO6.0.0.13");
static_assert(sizeof(KVRA::QADO::LibraryVersion) - 1 <= 31);
