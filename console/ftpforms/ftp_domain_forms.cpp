/*
 * Parses and formats domain fields and moves FTP domain settings between the server connection and
 * the domain sheet's pages. LoadDomainForModify or LoadDomainForNew fills a FtpDomainSheetData
 * from a server reply, the pages edit it through FromRecord and ToRecord, and SendDomain sends it
 * back. CPGFtpdomainForm holds the last domain list and builds the table's rows from it. Bind
 * addresses are 32-bit words with the first octet in the top byte, and 0 means any address.
 */
#include "ftpforms/ftp_domain_forms.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "concore/console_helpers.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "ftpforms/ftp_names.h"

namespace {

std::string_view Trimmed(std::string_view t) {
  const char* blanks = " \t\r\n";
  const size_t first = t.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // An empty or all-blank text gives an empty view.
  return t.substr(first, t.find_last_not_of(blanks) - first + 1);
}

// A decimal number of digits only, at most max.
bool ParseDecimal(std::string_view t, uint32_t max, uint32_t* value) {
  // Ten digits already cover the uint32_t range. The comparison with max happens in 64 bits, so
  // "9999999999" is refused instead of wrapping. Signs and blanks are refused too.
  if (t.empty() || t.size() > 10) return false;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > max) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

std::string Decimal(uint64_t v) { return std::to_string(v); }

}  // namespace

std::string BindAddressText(uint32_t a) {
  if (a == 0) return "*";
  char buf[20];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  return buf;
}

bool ParseBindAddress(std::string_view text, uint32_t* address) {
  text = Trimmed(text);
  // An empty text or "*" means any address, stored as 0.
  if (text.empty() || text == "*") {
    *address = 0;
    return true;
  }
  uint32_t a = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t dot = text.find('.');
    // Parts 0 to 2 must end at a dot and part 3 must not, so exactly four parts are accepted. Both
    // "1.2.3" and "1.2.3.4.5" fail.
    if ((dot == std::string_view::npos) != (part == 3)) return false;
    uint32_t byte;
    if (!ParseDecimal(text.substr(0, dot), 255, &byte)) return false;
    a = a << 8 | byte;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  *address = a;
  return true;
}

bool ParsePort(std::string_view text, uint16_t* port) {
  uint32_t v;
  // Accepts 0 to 65535 after trimming, with no sign.
  if (!ParseDecimal(Trimmed(text), 65535, &v)) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

const char* const CPGFtpdomainForm::kTitles[kColumns] = {"ID",      "DOMAIN", "IP BIND", "PORT",         "LAST ACCESS",
                                                          "ONLINE", "GROUPS", "USERS",   "MODIFIED DATE"};
const int CPGFtpdomainForm::kWidths[kColumns] = {60, 140, 110, 60, 126, 60, 60, 60, 126};
const int CPGFtpdomainForm::kAligns[kColumns] = {0, 1, 1, 2, 2, 2, 2, 2, 2};

bool CPGFtpdomainForm::TakeList(const std::vector<tagFtpDomain>& domains) {
  // Compares the new list byte for byte with the held one. It returns false only when an earlier
  // list was received and this one is identical, so the first reply always counts as a change,
  // even when it is empty.
  const bool same = received && domains.size() == held.size() &&
                    (domains.empty() || std::memcmp(domains.data(), held.data(), domains.size() * sizeof(tagFtpDomain)) == 0);
  received = true;
  if (same) return false;
  held = domains;
  return true;
}

std::vector<std::string> CPGFtpdomainForm::RowTexts(size_t i) const {
  const tagFtpDomain& d = held[i];
  return {Decimal(d.id),          FieldText(d.name),   BindAddressText(d.bindAddress), Decimal(d.port),
          ListTimeText(d.lastLogon), Decimal(d.online), Decimal(d.groups),          Decimal(d.users),
          ListTimeText(d.modified)};
}

std::string CPGFtpdomainForm::DeleteQuestion(size_t i, const std::string& deleteText) const {
  return deleteText + " [ " + FieldText(held[i].name) + " ]?";
}

bool LoadDomainForModify(CSrvConnect& connection, const tagFtpDomain& held, FtpDomainSheetData* data) {
  ReplyView reply = connection.GetFtpConfig(held.id);
  // The reply must carry a whole tagFtpConfig after its first 4 bytes; otherwise data is left
  // untouched.
  if (!reply.Has(4, sizeof(tagFtpConfig))) return false;
  data->domain = held;
  // data->config must already point at storage; the copy goes into that storage.
  std::memcpy(data->config.get(), reply.data + 4, sizeof(tagFtpConfig));
  std::memcpy(data->hostip, data->config->hostip, sizeof data->hostip);
  data->adding = false;
  return true;
}

bool LoadDomainForNew(CSrvConnect& connection, uint32_t accountWord, FtpDomainSheetData* data) {
  // The defaults (port 21, active 15) are set before the request. A failed reply therefore still
  // leaves data reset with those values, and adding unchanged.
  data->domain = tagFtpDomain{};
  *data->config = tagFtpConfig{};
  data->domain.port = 21;
  data->config->active = 15;
  ReplyView reply = connection.GetFtpDefault(accountWord);
  if (!reply.Has(0, sizeof(tagAnsFtpDefault))) return false;
  tagAnsFtpDefault defaults;
  std::memcpy(&defaults, reply.data, sizeof defaults);
  std::memcpy(data->config->message, defaults.message, sizeof defaults.message);
  // Terminates each message in place, so each one reads as a terminated string afterwards.
  for (auto& m : data->config->message) qvm::TerminateText(m);
  std::memcpy(data->hostip, defaults.hostip, sizeof data->hostip);
  data->adding = true;
  return true;
}

uint32_t SendDomain(CSrvConnect& connection, uint32_t accountWord, const FtpDomainSheetData& data) {
  tagFtpDomain domain = data.domain;
  // A new domain is sent with ID 0, whatever ID the sheet holds.
  if (data.adding) domain.id = 0;
  return connection.SetFtpDomain(accountWord, domain, *data.config);
}

void CPGFtpCfgsysForm::FromRecord(const FtpDomainSheetData& data) {
  name = FieldText(data.domain.name);
  portText = Decimal(data.domain.port);
  // "*" always comes first among the choices. Zero host addresses are skipped, and the bind text
  // stays "*" unless a host address equals the domain's.
  bindChoices = {"*"};
  bindText = "*";
  for (uint32_t a : data.hostip) {
    if (a == 0) continue;
    bindChoices.push_back(BindAddressText(a));
    if (a == data.domain.bindAddress) bindText = bindChoices.back();
  }
  maxonline = data.config->maxonline;
  active = data.config->active;
}

int CPGFtpCfgsysForm::Validate() const {
  if (name.empty()) return kFtpCfgsysName;
  uint32_t address;
  if (!ParseBindAddress(bindText, &address)) return kFtpCfgsysBind;
  uint16_t port;
  if (!ParsePort(portText, &port)) return kFtpCfgsysPort;
  return kFtpCfgsysOk;
}

int CPGFtpCfgsysForm::ToRecord(FtpDomainSheetData* data) const {
  const int refused = Validate();
  if (refused != kFtpCfgsysOk) return refused;
  uint16_t port = 0;
  uint32_t address = 0;
  // Validate has already passed, so these parses succeed and their results can be used directly.
  ParsePort(portText, &port);
  ParseBindAddress(bindText, &address);
  SetGbkText(data->domain.name, name);
  data->domain.port = port;
  data->domain.bindAddress = address;
  data->config->maxonline = maxonline;
  data->config->active = active;
  return kFtpCfgsysOk;
}

void CPGFtpMsgcfgForm::FromRecord(const tagFtpConfig& config) {
  // Only the first QVFTP_USED_MESSAGES messages are shown and written back.
  for (int i = 0; i < QVFTP_USED_MESSAGES; ++i) messages[i] = FieldText(config.message[i]);
}

void CPGFtpMsgcfgForm::ToRecord(tagFtpConfig* config) const {
  for (int i = 0; i < QVFTP_USED_MESSAGES; ++i) SetGbkText(config->message[i], messages[i]);
}
