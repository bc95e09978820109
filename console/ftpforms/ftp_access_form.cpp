/*
 * Edits an account's FTP access: a flags word shown as checkboxes, plus a table of per-domain
 * rights. FromRecord keeps the stored domain entries. SetDomains builds the listed rows and checks
 * those that have an entry. ToRecord rebuilds the word and the entry array from the boxes and the
 * checked rows. Each row's rights live as hexadecimal text in its fifth column, read by
 * ParseHexWord and written by HexWordText.
 */
#include "ftpforms/ftp_access_form.h"

#include <cstdio>

#include "ftpforms/ftp_domain_forms.h"
#include "ftpforms/ftp_names.h"

const char* const CRTFTPAccessForm::kTitles[kColumns] = {"ID", "DOMAIN", "IP BIND", "PORT", "ACCESS"};
const int CRTFTPAccessForm::kWidths[kColumns] = {60, 120, 90, 60, 60};
const int CRTFTPAccessForm::kAligns[kColumns] = {0, 0, 1, 2, 2};

std::string HexWordText(uint32_t word) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%X", word);
  return buf;
}

// Any character that is not a hex digit makes the whole value 0; "1F" gives 31 and "1G" gives 0.
// Beyond eight digits, the earliest digits shift out.
uint32_t ParseHexWord(const std::string& text) {
  uint32_t v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return 0;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return v;
}

void CRTFTPAccessForm::FromRecord(uint32_t word, const tagSysDomainRight (&domains)[QVD_MAX_DOMAINS]) {
  for (int i = 0; i < 5; ++i) boxes[i] = (word & kBoxes[i].bit) != 0;
  allDomains = (word & kAllDomains) != 0;
  for (int i = 0; i < QVD_MAX_DOMAINS; ++i) entries[i] = domains[i];
}

void CRTFTPAccessForm::SetDomains(const std::vector<tagFtpDomain>& domains) {
  rows.clear();
  for (const tagFtpDomain& d : domains)
    rows.push_back({d.id,
                    {std::to_string(d.id), FieldText(d.name), BindAddressText(d.bindAddress), std::to_string(d.port),
                     "FFFFFFFF"}});
  // The stored entries end at the first domainId of 0.
  for (int i = 0; i < QVD_MAX_DOMAINS && entries[i].domainId != 0; ++i)
    for (Row& r : rows)
      if (r.id == entries[i].domainId) {
        r.checked = true;
        r.texts[4] = HexWordText(entries[i].rights);
      }
}

uint32_t CRTFTPAccessForm::RowAccess(size_t row) const { return ParseHexWord(rows[row].texts[4]); }

void CRTFTPAccessForm::SetRowAccess(size_t row, uint32_t access) { rows[row].texts[4] = HexWordText(access); }

void CRTFTPAccessForm::ToRecord(uint32_t* word, tagSysDomainRight (&domains)[QVD_MAX_DOMAINS]) const {
  uint32_t w = 0;
  // Boxes 2 to 4 only count while box 0 is set; box 1 counts on its own.
  if (boxes[0]) {
    w |= kBoxes[0].bit;
    for (int i = 2; i < 5; ++i)
      if (boxes[i]) w |= kBoxes[i].bit;
  }
  if (boxes[1]) w |= kBoxes[1].bit;
  // Cleared first so that unused slots end up zero. With allDomains set, no entries are written at
  // all.
  for (auto& d : domains) d = {};
  if (allDomains) {
    w |= kAllDomains;
  } else {
    int n = 0;
    for (size_t r = 0; r < rows.size() && n < QVD_MAX_DOMAINS; ++r)
      if (rows[r].checked) domains[n++] = {rows[r].id, RowAccess(r)};
    // Domains this operator cannot list keep their entries: the save must
    // not take away what another operator granted.
    for (int i = 0; i < QVD_MAX_DOMAINS && entries[i].domainId != 0 && n < QVD_MAX_DOMAINS; ++i) {
      bool listed = false;
      for (const Row& r : rows) listed = listed || r.id == entries[i].domainId;
      if (!listed) domains[n++] = entries[i];
    }
  }
  *word = w == kEveryRight ? 0xFFFFFFFFu : w;
}
