// 2040: the web relay names the HTTP client that a connection serves, so that
// its logons are judged by that client's address (the guard against guessing,
// the services' address rules) and never as the relay's own address or the
// local socket; the rule of the initial password takes every relayed client
// for one of another machine. The relay is known by the key it holds, not by
// where it connects from: any local user may reach the socket or the port.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

#include "platform/install_path.h"
#include "platform/secret_file.h"
#include "platform/settings.h"
#include "platform/socket.h"
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/system_module.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvplus/result_codes.h"
#include "relay_key.h"

namespace {

std::mutex g_keyLock;
std::string g_key;  // empty until loaded: then no relay is taken

bool HoldsRelayKey(const uint8_t (&key)[kQVDRelayKeyBytes]) {
  std::lock_guard<std::mutex> hold(g_keyLock);
  return g_key.size() == kQVDRelayKeyBytes && qvplat::EqualSecrets(g_key.data(), key, kQVDRelayKeyBytes);
}

// Whether the setting [network] relay_addresses (IPv4 addresses separated by
// commas or blanks; none built in) names address.
bool RelayAddress(uint32_t address) {
  std::string list = qvplat::SettingText("network", "relay_addresses", "");
  for (char& c : list)
    if (c == ',' || c == ';') c = ' ';
  std::istringstream words(list);
  std::string word;
  while (words >> word) {
    uint32_t named = 0;
    // Dotted addresses only: a host name here would make the rule depend on name lookups.
    if (word.find_first_not_of("0123456789.") == std::string::npos && qvplat::ResolveIPv4(word, &named) &&
        named == address)
      return true;
  }
  return false;
}

std::string Dotted(uint32_t address) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&address);
  char text[20];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  return text;
}

}  // namespace

bool QVDLoadRelayKey(std::string* why) {
  std::string key;
  const bool loaded = qvplat::EnsureSecretFile(qvplat::InstallFolder() + "config/relay.key", kQVDRelayKeyBytes,
                                               qvplat::SettingText("network", "relay_group", ""), &key, why);
  std::lock_guard<std::mutex> hold(g_keyLock);
  g_key = loaded ? key : std::string();
  return loaded;
}

bool CCmdSession::FromThisMachine() const { return !relayed_ && (IsLocal() || QVPIsLoopback(PeerAddress())); }

bool CCmdSession::OnRelayClient(qvm::BodyReader& body) {
  tagRelayClientRequest request{};
  body.Read(&request);
  const bool fromRelay = IsLocal() || RelayAddress(PeerAddress());
  // Only first: a connection that has sent anything else, or named a client
  // already, speaks for whoever it spoke for.
  const bool first = requests_ == 1 && userName_[0] == '\0' && Kind() == QVDSessionKind::None;
  const bool holdsKey = HoldsRelayKey(request.key);
  if (!fromRelay || !first || !holdsKey) {
    std::snprintf(TextBuffer(), kTextSize, "relay client frame from [%s] refused: %s", IsLocal() ? "local" : PeerText(),
                  !fromRelay ? "not a relay address ([network] relay_addresses)"
                  : !holdsKey ? "without the relay's key (config/relay.key)"
                              : "not the first frame");
    System().SystemLog().Write(QV_LOG_ERROR, QV_LOG_LOGON, QV_ERR_DENIED, "", TextBuffer(), 1);
    return false;
  }
  const std::string client = Dotted(request.address);
  // The client counts against its own address's connections that have not logged on.
  if (!SpeakFor(request.address, client.c_str())) return false;
  relayed_ = true;
  logonTurns_.Reset(PeerAddress(), IsLocal());
  const bool replied = ReplyCode(QV_SUCCESS);
  ChainAfresh();
  return replied;
}
