// Reading a typed value ('|'-separated fields) by a type string. Internal to qvinfoctrl.
#pragma once
#include <cstddef>
#include <string_view>

#include "qvinfoctrl/typed_fields.h"

namespace qvi {

// See IQVIniCtrl::GetInfo.
int ReadTypedFields(std::string_view value, const char* types, const FieldDest* dests, size_t count);

}  // namespace qvi
