// Ends the texts of mapped folders and IP rules within their fields, for
// records that arrive from outside before they are stored or evaluated.
#pragma once
#include "qvrecords/access_rules.h"
#include "qvrecords/file_rules.h"

template <size_t N>
inline void QVRTerminateText(char (&field)[N]) {
  field[N - 1] = '\0';
}

inline void QVRTerminateMapping(tagMapedPath& m) {
  QVRTerminateText(m.name);
  QVRTerminateText(m.path);
  for (auto& mask : m.masks) QVRTerminateText(mask.pattern);
}

inline void QVRTerminateRules(tagIPAccess (&rules)[64]) {
  for (auto& r : rules)
    for (auto& part : r.high) QVRTerminateText(part);
}
