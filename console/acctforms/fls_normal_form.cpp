/*
 * Maps a file-service account record to its page values and back. The access word is held whole.
 * SetBox changes only the bits of unlocked boxes, and ToRecord replaces only the bits under
 * kPageBits.
 */
#include "acctforms/fls_normal_form.h"

#include "acctforms/gbk_field.h"
#include "qvmemory/fields.h"

const char* const CPGFlsNormalForm::kTypes[kTypeCount] = {"DOWNLOAD ONLY", "UPLOAD ONLY"};

void CPGFlsNormalForm::FromRecord(const tagAccountFLService& r) {
  typeIndex = r.type != 0 ? 1 : 0;
  quotaMB = r.homepath.quotaMB;
  homePath = qvm::GetField(r.homepath.path);
  osUser = qvm::GetField(r.louser);
  osPassword = qvm::GetField(r.lopasswd);
  access = r.homepath.access;
}

void CPGFlsNormalForm::ToRecord(tagAccountFLService* r) const {
  r->type = static_cast<uint32_t>(typeIndex);
  r->homepath.quotaMB = quotaMB;
  // Bits above 0x7FFF stay as the record holds them: form access 0x18008 and record 0x20000 give
  // 0x20008.
  r->homepath.access = (r->homepath.access & ~kPageBits) | (access & kPageBits);
  acctforms::SetGbk(r->homepath.path, homePath);
  acctforms::SetGbk(r->louser, osUser);
  acctforms::SetGbk(r->lopasswd, osPassword);
}

void CPGFlsNormalForm::SetBox(uint32_t bit, bool on) {
  // A locked box's bit is never changed here, whatever on asks.
  for (const auto& b : kBoxes)
    if (b.bit == bit && b.locked) return;
  access = on ? (access | bit) : (access & ~bit);
}
