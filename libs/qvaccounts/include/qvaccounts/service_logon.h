// What the database and the file service do alike around a peer's logon and
// logout: the log lines, the online entry's status, and the shut-down order.
// The texts that differ (the logon's head, the logout's figures) are the
// caller's.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "qvinfoctrl/log_ctrl.h"
#include "qvmemory/fields.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"
#include "qvplus/text.h"

namespace qvacc {

// "[AABBCCDDEEFF,...]" for the card addresses a client sent (they end at the
// first all-zero one), or "" when it sent none.
inline std::string CardListText(const uint8_t (&mac)[8][6]) {
  std::string cards;
  char text[16];
  for (const auto& card : mac) {
    if (!(card[0] | card[1] | card[2] | card[3] | card[4] | card[5])) break;
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", card[0], card[1], card[2], card[3], card[4],
                  card[5]);
    if (!cards.empty()) cards += ',';
    cards += text;
  }
  return cards.empty() ? cards : "[" + cards + "]";
}

// Start and Stop of a service: the online registry starts empty whenever the
// running state changes.
inline int StartService(std::atomic<bool>& running, IQVOnline& online) {
  if (!running.exchange(true)) online.Release();
  return 1;
}

inline void StopService(std::atomic<bool>& running, IQVOnline& online) {
  if (running.exchange(false)) online.Release();
}

// The first step of a peer's logon: outputs zeroed, refused while the service
// is stopped, the block's user and password terminated.
template <class Block>
uint32_t OpenLogon(const std::atomic<bool>& running, Block* block, uint32_t& id, int64_t& onlineId) {
  id = 0;
  onlineId = 0;
  if (!running.load()) return QV_ERR_SRVNOTRUN;
  qvm::TerminateField(block->user);
  qvm::TerminateField(block->password);
  return QV_SUCCESS;
}

// Logs the outcome of a logon check: with success and an online entry, the
// logon line and the entry's status (onlineId then names the entry); else the
// error line. Returns the result.
inline uint32_t ReportLogon(IQVLogCtrl& log, IQVOnline& online, const char* user, uint32_t result, uint64_t entry,
                            const std::string& text, unsigned long status, const char* statusText, int64_t& onlineId) {
  if (result == QV_SUCCESS && entry != 0) {
    onlineId = static_cast<int64_t>(entry);
    log.Write(0, QV_LOG_LOGON, static_cast<uint32_t>(entry), user, text.c_str(), 1);
    online.SetStatus(entry, status, statusText);
    return QV_SUCCESS;
  }
  log.Error(QV_LOG_SERVICE, 0, user, "%s:%s", text.c_str(), GetErrorMsg(static_cast<int>(result)));
  return result;
}

// Ends the online entry of a session and logs it with the text that
// describe(info, files, bytes) makes of its figures; id and onlineId are zeroed.
template <class Describe>
void ReportLogout(IQVLogCtrl& log, IQVOnline& online, uint32_t& id, int64_t& onlineId, const char* who,
                  Describe&& describe) {
  if (onlineId == 0) return;
  uint64_t entry = static_cast<uint64_t>(onlineId);
  tagOnlineInfo info{};
  online.Logout(entry, &info);
  char files[40], bytes[40];
  QVPFormatLargeData(files, sizeof files, info.count1 + info.count2);
  QVPFormatSizeInfo(bytes, sizeof bytes, info.amount1 + info.amount2);
  const std::string text = describe(info, files, bytes);
  log.Write(0, QV_LOG_LOGOUT, static_cast<uint32_t>(onlineId), who, text.c_str(), 1);
  id = 0;
  onlineId = 0;
}

// The shut-down of a service: the store saved (statistics and logons of the
// last minute are not to be lost) and freed, then the log flushed, then the
// online registry.
template <class Store>
void CloseService(std::unique_ptr<Store>& store, std::unique_ptr<IQVLogCtrl>& log, std::unique_ptr<IQVOnline>& online) {
  store->Save();
  store.reset();
  log->Flush();
  log.reset();
  online.reset();
}

}  // namespace qvacc
