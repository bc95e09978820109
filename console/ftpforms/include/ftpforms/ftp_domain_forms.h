// The FTP domain pages' forms: the domain list as its report rows, the domain
// sheet's settings and message pages, and the exchanges that open and send the
// sheet. Texts are GBK; a refusal names the control that gets the focus.
// User-interface thread (the exchanges use the page's connection).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qvftpsrv/ftp_records.h"

class CSrvConnect;

// Controls of the settings page a refusal focuses.
enum FtpCfgsysControl : int {
  kFtpCfgsysOk = 0,
  kFtpCfgsysName = 1055,
  kFtpCfgsysBind = 1237,
  kFtpCfgsysPort = 1056,
};

// "*" for 0, else "%d.%d.%d.%d" with the high byte first.
std::string BindAddressText(uint32_t address);
// "*" or nothing (blanks around it ignored) is 0; otherwise exactly four
// decimal numbers 0 to 255 separated by '.'. False for anything else: a slip
// must not bind the domain to every address.
bool ParseBindAddress(std::string_view text, uint32_t* address);
// Decimal 0 to 65535 (blanks around it ignored).
bool ParsePort(std::string_view text, uint16_t* port);

// The domain list page: the last reply and its rows.
struct CPGFtpdomainForm {
  static constexpr int kColumns = 9;
  // "ID" 60, "DOMAIN" 140, "IP BIND" 110 centred, then right-aligned numbers.
  static const char* const kTitles[kColumns];
  static const int kWidths[kColumns];
  static const int kAligns[kColumns];  // 0 left, 1 centre, 2 right

  std::vector<tagFtpDomain> held;
  bool received = false;
  // Keeps a new reply's domains; false when the count and every byte equal the held copy.
  bool TakeList(const std::vector<tagFtpDomain>& domains);
  std::vector<std::string> RowTexts(size_t index) const;
  // 0 running, 1 stopped.
  int RowImage(size_t index) const { return held[index].running ? 0 : 1; }
  // The question before a delete: the language's delete text and the name.
  std::string DeleteQuestion(size_t index, const std::string& deleteText) const;
};

// The domain sheet's data: a domain, its configuration and the daemon's
// local addresses.
struct FtpDomainSheetData {
  tagFtpDomain domain{};
  std::unique_ptr<tagFtpConfig> config = std::make_unique<tagFtpConfig>();
  uint32_t hostip[32] = {};
  bool adding = true;
};
// Modify: 3101 for the held domain; false (no sheet) without a reply.
bool LoadDomainForModify(CSrvConnect& connection, const tagFtpDomain& held, FtpDomainSheetData* data);
// New: port 21, idle 15 minutes and 3114's messages; false without a reply.
bool LoadDomainForNew(CSrvConnect& connection, uint32_t accountWord, FtpDomainSheetData* data);
// 3112 with the account word, the domain (id 0 when new) and the configuration: its result.
uint32_t SendDomain(CSrvConnect& connection, uint32_t accountWord, const FtpDomainSheetData& data);

// The service settings page.
struct CPGFtpCfgsysForm {
  std::string name;
  std::string bindText;                  // what the combo shows
  std::vector<std::string> bindChoices;  // "*" then the daemon's non-zero addresses
  std::string portText;
  uint32_t maxonline = 0;
  uint32_t active = 0;

  void FromRecord(const FtpDomainSheetData& data);
  // The control to focus on a refusal, else kFtpCfgsysOk.
  int Validate() const;
  // Writes name (63 bytes), port and bind address into the domain and the two
  // numbers into the configuration; nothing on a refusal.
  int ToRecord(FtpDomainSheetData* data) const;
};

// The reply messages page: the fourteen slots in use.
struct CPGFtpMsgcfgForm {
  std::string messages[QVFTP_USED_MESSAGES];
  void FromRecord(const tagFtpConfig& config);
  // Each slot cleared, then its text cut to 99 bytes.
  void ToRecord(tagFtpConfig* config) const;
};
