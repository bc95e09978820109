// The account general page's form: the fields that system users, FTP users,
// FTP groups, file-service and database-service accounts share. One load and
// one store function per record; the mode the load sets decides which fields
// the page shows. Fields the mode hides are never touched. Texts are GBK.
// Plain values.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "concore/console_helpers.h"

struct tagSysAccount;
struct tagAccountFTPUser;
struct tagAccountFTPGroup;
struct tagAccountFLService;
struct tagAccountDBService;

enum AccountMode : int {
  kAccountFtpUser = 0,
  kAccountFtpGroup = 1,
  kAccountSystem = 2,
  kAccountService = 3,  // file service and database service
};

// Controls of the page.
enum AccountControl : int {
  kAccountOk = 0,
  kAccountNameLabel = 1023,
  kAccountName = 1072,
  kAccountUser = 1073,
  kAccountCreated = 1078,
  kAccountKindLabel = 1025,
  kAccountKind = 1166,
  kAccountPasswordLabel = 1024,
  kAccountPassword = 1007,
  kAccountRandom = 1081,
  kAccountExpiryLabel = 1103,
  kAccountExpiry = 1076,
  kAccountMaxLabel = 1026,
  kAccountMax = 1249,
  kAccountMaxSpin = 1250,
  kAccountGroupsLabel = 1104,
  kAccountGroups = 1077,
  kAccountGroupChooser = 1080,
  kAccountMemo = 1074,
  kAccountDisabled = 1075,
};

inline constexpr int kAccountMaxGroups = 16;

struct CPGAccountForm {
  int mode = kAccountFtpUser;
  bool disabled = false;
  PickerDate expiry{2000, 1, 1};
  std::string name, password, memo, userName, groups, created;
  int passwordKind = 0;  // index into the kind list
  uint32_t maxOnline = 0;

  // today: the console's current date as YYYYMMDD. A stored expiry below
  // 2001000 is first set to today + 10000 in the record.
  void LoadSysAccount(tagSysAccount& record, uint32_t today);
  void LoadFtpUser(tagAccountFTPUser& record, uint32_t today);
  void LoadFtpGroup(const tagAccountFTPGroup& record);
  void LoadFlsUser(tagAccountFLService& record, uint32_t today);
  void LoadDbsUser(tagAccountDBService& record, uint32_t today);
  // kAccountOk, or the control a refusal focuses (nothing written then).
  int StoreSysAccount(tagSysAccount* record) const;
  int StoreFtpUser(tagAccountFTPUser* record) const;
  int StoreFtpGroup(tagAccountFTPGroup* record) const;
  int StoreFlsUser(tagAccountFLService* record) const;
  int StoreDbsUser(tagAccountDBService* record) const;

  // Controls the mode hides.
  std::vector<int> HiddenControls() const;
  // How many kinds the list offers (kinds 0 to n - 1): system users 2, FTP
  // users 3, services 4.
  int PasswordKindCount() const;
  // Kinds 0 and 1 take a password.
  bool PasswordEnabled() const { return passwordKind == 0 || passwordKind == 1; }
  // One spin step; at 0 a step down is refused.
  void StepMaxOnline(int direction);
  // More than sixteen names (the over-max message with 16): kAccountGroups.
  int Validate() const;
  // The confirmation: kind 1 stores a digest; a password that is not already
  // one (32 upper-case hexadecimal digits) is replaced by its MD5.
  void OnOK();
};

// The console's current date as YYYYMMDD.
uint32_t ConsoleToday();

// 32 upper-case hexadecimal digits: what a digest password is stored as.
bool IsPasswordDigest(const std::string& text);
