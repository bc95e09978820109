// Record sets made by hand in the shapes that catalog statements return, for
// the DBMS kinds whose servers do not run here.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qvdbplus/db_records.h"
#include "qvdbplus/row_builder.h"
#include "qvmemory/fields.h"

// A cell: a number, a text or NULL (std::monostate).
using Cell = std::variant<std::monostate, int64_t, std::string>;

inline IQVDBRecords Canned(const std::vector<std::string>& names, const std::vector<std::vector<Cell>>& rows) {
  IQVDBRecords r;
  tagFieldInfo* f = r.InitFields(static_cast<int>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    qvm::SetField(f[i].name, names[i]);
    f[i].type = QVDB_TEXT;
    for (const auto& row : rows)
      if (std::holds_alternative<int64_t>(row[i])) f[i].type = QVDB_BIGINT;
  }
  QVDBRowBuilder b(&r);
  for (const auto& row : rows) {
    for (const Cell& c : row) {
      if (const auto* n = std::get_if<int64_t>(&c))
        b.AddFixed(*n);
      else if (const auto* s = std::get_if<std::string>(&c))
        b.AddText(s->data(), static_cast<uint32_t>(s->size()));
      else
        b.AddNull();
    }
    b.Finish();
  }
  r.MoveFirst();
  return r;
}
