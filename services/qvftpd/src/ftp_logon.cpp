#include "ftp_logon.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "ftp_domain_store.h"
#include "qvftpsrv/ftp_counters.h"
#include "qvftpsrv/ftp_service.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/fields.h"
#include "qvplus/digest.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "qvplus/rule_checks.h"

namespace {

uint32_t SlotOf(unsigned long result) {
  return result == QV_ERR_IPADDRESS ? kFtpSlotIpDenied : kFtpSlotOverMax;
}

bool PasswordMatches(const tagAccountFTPUser& user, const char* given) {
  std::string stored = qvm::GetField(user.password);
  if (user.passwordKind == 1) {
    char digest[33];
    QVPMakeMd5(digest, sizeof digest, given, std::strlen(given));
    return stored == digest;
  }
  return stored == given;
}

// The user's own rules lead the merged list; group (origin 1) and domain
// (origin 2) rules follow them.
void OwnRules(const tagAccountFTPUser& user, tagIPAccess (&out)[64]) {
  std::memset(out, 0, sizeof out);
  for (int i = 0; i < 64 && !isnull_ipaccess(&user.ipaccess[i]) && user.ipaccess[i].origin == 0; ++i)
    out[i] = user.ipaccess[i];
}

// Sessions of every user that lists the group.
unsigned long GroupSessions(CQVFTPService& service, const char* group) {
  unsigned long sessions = 0;
  for (const std::string& member : service.Store().GroupMembers(group))
    sessions += service.Online().GetCount(member.c_str());
  return sessions;
}

// 0 when every group of the user lets the address in, else the refusal's slot.
// addressOnly: only the groups' address rules count, not their session limits.
uint32_t CheckGroups(CQVFTPService& service, const tagAccountFTPUser& user, const unsigned char address[4],
                     bool addressOnly = false) {
  if (!user.ingroup[0][0]) return 0;
  tagFtpDomain domain = service.Store().SnapshotDomain();
  std::vector<tagUserListEx> groups(domain.groups + 16);
  uint32_t count = service.GetUserList(nullptr, groups.data(), static_cast<uint32_t>(groups.size()), 0);
  auto info = std::make_unique<tagAnsGetFtpGroup>();
  for (int g = 0; g < QVFTP_GROUPS_PER_USER && user.ingroup[g][0]; ++g) {
    std::string name = qvm::GetField(user.ingroup[g]);
    const tagUserListEx* row = nullptr;
    for (uint32_t i = 0; i < count && !row; ++i)
      if (strcasecmp(qvm::GetField(groups[i].account).c_str(), name.c_str()) == 0) row = &groups[i];
    if (!row) continue;
    service.GetGroupInfo(row->id, info.get());
    if (info->status != 0) continue;
    const tagAccountFTPGroup& group = info->group;
    for (int r = 0; r < 64 && !isnull_ipaccess(&group.ipaccess[r]); ++r) {
      int verdict = QVPIPCheckAccess(address, &group.ipaccess[r]);
      if (verdict == 0) continue;
      if (verdict == 2) return kFtpSlotIpDenied;
      if (!addressOnly && group.ipaccess[r].sessionLimit &&
          GroupSessions(service, qvm::GetField(group.name).c_str()) >= group.ipaccess[r].sessionLimit)
        return kFtpSlotOverMax;
      break;  // the first rule that applies decides for its group
    }
  }
  return 0;
}

}  // namespace

std::string FtpAddressText(const unsigned char address[4]) {
  char text[20];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
  return text;
}

FtpUserAccepted FtpAcceptUser(CQVFTPService& service, const char* name, int32_t today) {
  FtpUserAccepted out;
  uint32_t id = service.Store().FindUser(name);
  if (!id) return out;
  auto info = std::make_unique<tagAnsGetFtpUserInfo>();
  service.GetUserInfo(id, info.get());
  if (info->status != 0) return out;
  if (info->user.disabled) {
    out.slot = kFtpSlotDisabled;
    return out;
  }
  if (static_cast<uint32_t>(today) >= info->user.expiry) {
    out.slot = kFtpSlotExpired;
    return out;
  }
  out.slot = 0;
  out.passwordKind = info->user.passwordKind;
  return out;
}

FtpLogonResult FtpLogonCheck(CQVFTPService& service, std::mutex& domainLogonLock, const char* name,
                             const char* password, const unsigned char address[4], int32_t today) {
  FtpLogonResult out;
  auto info = std::make_unique<tagAnsGetFtpUserInfo>();
  std::string userName;
  {
    std::lock_guard<std::mutex> hold(domainLogonLock);
    uint32_t id = service.Store().FindUser(name);
    if (id) service.GetUserInfo(id, info.get());
    // An account disabled or expired since its USER is no account to log on
    // to: refused before its password is looked at, as a name none has.
    if (!id || info->status != 0 || info->user.disabled || static_cast<uint32_t>(today) >= info->user.expiry) {
      out.unknownName = true;
      return out;
    }
    const tagAccountFTPUser& user = info->user;
    tagIPAccess own[64];
    OwnRules(user, own);
    // The address rules of the user, its groups and the domain come before
    // the password, so that their refusal answers alike whatever the password.
    auto config = std::make_unique<tagFtpConfig>();
    service.Store().GetConfig(config.get());
    if (QVPAddressRefused(address, own, 64) || CheckGroups(service, user, address, true) == kFtpSlotIpDenied ||
        QVPAddressRefused(address, config->ipaccess, 64)) {
      out.slot = kFtpSlotIpDenied;
      return out;
    }
    if (password && !PasswordMatches(user, password)) return out;
    userName = qvm::GetField(user.name);

    IQVOnline& online = service.Online();
    unsigned long result = online.CHKAccess(userName.c_str(), address, own, 64, user.maxonline);
    if (result) {
      out.slot = SlotOf(result);
      return out;
    }
    if (uint32_t slot = CheckGroups(service, user, address)) {
      out.slot = slot;
      return out;
    }
    result = online.CHKAccess(nullptr, address, config->ipaccess, 64, 0);
    if (result) {
      out.slot = SlotOf(result);
      return out;
    }
    // The user's own limits once more, now together with the registration.
    uint64_t onlineId = 0;
    result = online.CheckAndLogon(userName.c_str(), address, own, 64, user.maxonline, "", &onlineId);
    if (result) {
      out.slot = result == QV_ERR_MALLOC ? kFtpSlotOverMax : SlotOf(result);
      return out;
    }
    service.Store().CountLogon(id);
    service.Store().AdjustOnline(1);
    out.userId = id;
    out.onlineId = onlineId;
    out.slot = 0;
  }
  service.Log(0, QV_LOG_LOGON, static_cast<uint32_t>(out.onlineId), userName.c_str(), FtpAddressText(address).c_str(),
              1);
  FTPCountLogon();
  return out;
}

void FtpLogout(CQVFTPService& service, uint64_t& onlineId, const char* name, const unsigned char address[4]) {
  if (!onlineId) return;
  uint32_t value = static_cast<uint32_t>(onlineId);
  service.Online().Logout(onlineId, nullptr);
  service.Store().AdjustOnline(-1);
  service.Log(0, QV_LOG_LOGOUT, value, name, FtpAddressText(address).c_str(), 1);
  FTPCountLogout();
}
