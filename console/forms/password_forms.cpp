/*
 * Backs the new-password and random-password dialogs. The new password must have a GBK form and
 * match its confirmation. The random-password form keeps its length and four option bits in the
 * console configuration. Pool joins the chosen character classes, and Generate draws the password
 * from them with platform random bytes.
 */
#include "conforms/password_forms.h"

#include "concore/console_config.h"
#include "concore/text_boundary.h"
#include "platform/random.h"
#include "qvmemory/gbk_text.h"

std::string CDlgNewPasswordForm::Title(const std::string& languageTitle) const {
  std::string gbk;
  // A name with no GBK form shows as empty brackets.
  if (!Utf8ToGbk(name, &gbk)) gbk.clear();
  gbk.resize(qvm::CutGbk(gbk, 63));
  return languageTitle + " [ " + GbkToUtf8(gbk) + " ] ";
}

int CDlgNewPasswordForm::Validate() const {
  std::string gbk;
  if (!Utf8ToGbk(password, &gbk)) return kNewPasswordEdit;
  return password == confirm ? 0 : kConfirmPasswordEdit;
}

CDlgRandPasswordForm CDlgRandPasswordForm::FromConfig(const CConsoleConfig& config) {
  CDlgRandPasswordForm f;
  f.length = static_cast<int>(config.randLength);
  // Only the low four option bits are kept, both when reading and when writing the configuration.
  f.options = static_cast<uint32_t>(config.randOptions) & 0x0F;
  return f;
}

void CDlgRandPasswordForm::ToConfig(CConsoleConfig* config) const {
  config->randLength = static_cast<uint32_t>(length);
  config->randOptions = static_cast<int32_t>(options & 0x0F);
}

std::string CDlgRandPasswordForm::Pool() const {
  std::string pool;
  if (options & kRandUpper) pool += kPasswordUpper;
  if (options & kRandLower) pool += kPasswordLower;
  if (options & kRandDigits) pool += kPasswordDigits;
  if (options & kRandSymbols) pool += kPasswordSymbols;
  return pool;
}

bool DrawFromPool(const std::string& pool, size_t n, std::string* out) {
  out->clear();
  // An empty pool returns true with empty output, which Validate then refuses. A pool over 256
  // characters returns false, because one byte cannot reach every character.
  if (pool.empty() || pool.size() > 256) return pool.empty();
  // Bytes at or above the largest multiple of the pool size would favour the
  // pool's first characters: they are drawn again.
  const unsigned limit = 256 - 256 % pool.size();
  // For a 62-character pool, limit is 256 - 8 = 248. Bytes 248 to 255 are skipped, and each
  // character is reached by exactly four byte values.
  unsigned char buf[64];
  while (out->size() < n) {
    // If the random source fails, the function returns false with partial text. Generate then
    // leaves the current password as it was.
    if (!qvplat::RandomBytes(buf, sizeof buf)) return false;
    for (unsigned char b : buf) {
      if (b >= limit) continue;
      out->push_back(pool[b % pool.size()]);
      if (out->size() == n) break;
    }
  }
  return true;
}

bool CDlgRandPasswordForm::Generate() {
  if (!LengthValid()) return false;
  std::string text;
  if (!DrawFromPool(Pool(), static_cast<size_t>(length), &text)) return false;
  password = text;
  return true;
}

int CDlgRandPasswordForm::Validate() const {
  if (!LengthValid()) return kRandLengthEdit;
  std::string gbk;
  if (password.empty() || !Utf8ToGbk(password, &gbk)) return kRandPasswordEdit;
  return 0;
}
