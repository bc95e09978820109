// Ends the texts of mapped folders and IP rules within their fields, for
// records that arrive from outside before they are stored or evaluated. Texts
// that fill their field are cut between GBK characters.
#pragma once
#include "qvmemory/gbk_text.h"
#include "qvrecords/access_rules.h"
#include "qvrecords/file_rules.h"

inline void QVRTerminateMapping(tagMapedPath& m) {
  qvm::TerminateText(m.name);
  qvm::TerminateText(m.path);
  for (auto& mask : m.masks) qvm::TerminateText(mask.pattern);
}

inline void QVRTerminateRules(tagIPAccess (&rules)[64]) {
  for (auto& r : rules)
    for (auto& part : r.high) qvm::TerminateText(part);
}
