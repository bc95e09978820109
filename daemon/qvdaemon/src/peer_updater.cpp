/*
 * Runs a work thread that exchanges packages with peers reported by the transfer clients.
 * OnPeerFound queues the peer's versions and connection record under lock_. OnIdle, called by the
 * work thread, takes one entry, rescans the local folder, fetches every kind the peer holds newer,
 * then pushes the kinds the peer lacks if the peer asked for that. Each exchange opens its own
 * Session, which connects and logs on with the recorded credentials and the network cards, and
 * shuts the client down when it goes out of scope. Offers refused once are remembered per peer and
 * kind so the same version is not fetched again.
 */
#include "qvdaemon/peer_updater.h"

#include <cstdio>
#include <cstring>

#include "qvdaemon/package_bodies.h"
#include "qvdaemon/package_versions.h"
#include "qvdaemon/system_module.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvinfoctrl/password_cipher.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvplus/digest.h"
#include "qvrecords/daemon_records.h"
#include "qvupdate2/packages.h"

namespace {
constexpr uint32_t kIdlePauseMs = 1000;
constexpr uint32_t kLogonCommand = 2041;
constexpr uint32_t kPackageGet = 1003;
constexpr uint32_t kPackagePut = 1004;

// Writes to the system log only while a system module instance exists; otherwise the note is
// dropped.
void Note(unsigned type, uint32_t value, const char* text) {
  if (CSystemModule* m = CSystemModule::Instance()) m->SystemLog().Write(type, QV_LOG_SERVICE, value, "peer", text, 1);
}

// The peer as its connection record reaches it, and the package kind.
std::string OfferKey(const tagNetConnInfo& info, int kind) {
  // The peer's address text, as GetSrvString renders the record, joined with the kind name, for
  // example "<address>#<kind>".
  char address[320] = {};
  INETClient::GetSrvString(&info, address, 0);
  return std::string(address) + "#" + qvupd::kPackageKindNames[kind];
}
}  // namespace

// One connection to the peer, logged on as the client kind that met it.
class CPeerUpdater::Session {
 public:
  // Holds references to the entry and the cards, so both must outlive the session. Fetch and Push
  // keep them for the session's whole scope.
  Session(const Entry& entry, const uint8_t (&cards)[8][6]) : entry_(entry), cards_(cards), client_(&entry.info) {}
  ~Session() { client_.NETShutdown(); }

  // Connects, then logs on with the peer's user and password cut to one byte less than their
  // fields, the cards, the push flag and the client kind. The build date is sent only for a
  // Database client.
  bool Open(const std::string& base) {
    char why[512] = {};
    if (!client_.NETConnect(base.c_str(), why)) return false;
    tagLogonBlock block{};
    qvm::SetField(block.user, std::string_view(entry_.info.user, ::strnlen(entry_.info.user, sizeof block.user - 1)));
    qvm::SetField(block.password,
                  std::string_view(entry_.info.password, ::strnlen(entry_.info.password, sizeof block.password - 1)));
    std::memcpy(block.cards, cards_, sizeof block.cards);
    block.type = entry_.push;
    block.kind = static_cast<uint8_t>(entry_.by);
    if (entry_.by == ClientKind::Database) block.buildDate = QVD_CLIENT_BUILD;
    QVISetInfo(&block, sizeof block);
    const unsigned long got = client_.NETCommand(kLogonCommand, &block, sizeof block, sizeof(uint32_t));
    // Starts at 1 so that a reply shorter than four bytes counts as a failed logon.
    uint32_t result = 1;
    if (got >= sizeof result) std::memcpy(&result, client_.GetRecv(), sizeof result);
    // The block held the password in clear, so it is wiped before returning.
    std::memset(&block, 0, sizeof block);
    return result == 0;
  }
  INETClient& Client() { return client_; }

 private:
  const Entry& entry_;
  const uint8_t (&cards_)[8][6];
  INETClient client_;
};

CPeerUpdater::CPeerUpdater(std::string base, const uint8_t (&cards)[8][6])
    : CWorkThread(kIdlePauseMs), base_(std::move(base)) {
  std::memcpy(cards_, cards, sizeof cards_);
}

// Waits up to 3000 ms for the work thread.
CPeerUpdater::~CPeerUpdater() { Stop(3000); }

void CPeerUpdater::OnPeerFound(ClientKind by, uint8_t push, const uint32_t versions[4], const tagNetConnInfo& info) {
  Entry entry;
  entry.by = by;
  entry.push = push;
  std::memcpy(entry.versions, versions, sizeof entry.versions);
  entry.info = info;
  std::lock_guard<std::mutex> hold(lock_);
  // Pushed to the front while OnIdle also takes from the front, so the most recently found peer is
  // served first.
  entries_.push_front(entry);
}

size_t CPeerUpdater::QueuedPeers() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}

// Handles at most one peer per call. It scans the folder afresh instead of reading the cached
// versions, and checks StopRequested between kinds and before the push. At the end it wipes the
// password from the local copy of the entry.
void CPeerUpdater::OnIdle() {
  Entry entry;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (entries_.empty()) return;
    entry = entries_.front();
    entries_.pop_front();
  }
  uint32_t local[4];
  {
    std::lock_guard<std::mutex> hold(qvupd::PackageFolderLock());
    qvupd::ScanPackages(base_, local, nullptr);
  }
  for (int k = 0; k < qvupd::kPackageKinds && !StopRequested(); ++k)
    if (entry.versions[k] > local[k]) Fetch(entry, k);
  // Push uses the versions scanned before the fetches, so a package fetched in this pass is not
  // counted as local here.
  if (entry.push && !StopRequested()) Push(entry, local);
  std::memset(entry.info.password, 0, sizeof entry.info.password);
}

void CPeerUpdater::Fetch(const Entry& entry, int kind) {
  const uint32_t wanted = entry.versions[kind];
  // A date far ahead would outrank every real package that follows.
  if (wanted > QVDLatestPlausibleVersion()) return;
  const std::string offer = OfferKey(entry.info, kind);
  if (auto seen = refused_.find(offer); seen != refused_.end()) {
    if (seen->second.version == wanted) return;
    // A new version of the offer erases the old refusal and is fetched again.
    refused_.erase(seen);  // another version: it gets its own chance
  }
  Session session(entry, cards_);
  // Counted before logon, so failed logons count as connections too.
  connections_.fetch_add(1);
  if (!session.Open(base_)) return;
  tagPackageRequest request{};
  // Only the wanted kind is set; the other slots stay 0.
  request.versions[kind] = wanted;
  INETClient& client = session.Client();
  const unsigned long got = client.NETCommand(kPackageGet, &request, sizeof request, kQVDPackageBodyExtra);
  tagPackageHead head{};
  uint64_t offsets[4];
  char text[256];
  // A reply too short to hold a head is dropped silently; only an inconsistent head is logged.
  if (got < kQVDPackageBodyExtra) return;
  if (!QVDLayOutPackageBody(client.GetRecv(), got, &head, offsets)) {
    std::snprintf(text, sizeof text, "package reply of [%s] announces more than it holds", entry.info.host);
    Note(QV_LOG_ERROR, wanted, text);
    return;
  }
  // A reply for another version, or without that package, is ignored without a note.
  if (head.versions[kind] != wanted || head.sizes[kind] == 0) return;
  std::string why;
  const char* package = client.GetRecv() + offsets[kind];
  const QVDPackageFate fate = QVDTakePackage(kind, wanted, package, head.sizes[kind], &why);
  if (fate == QVDPackageFate::kTaken) {
    std::snprintf(text, sizeof text, "package %s%08u fetched from [%s]", qvupd::kPackageKindNames[kind], wanted,
                  entry.info.host);
    Note(0, wanted, text);
    return;
  }
  // "-" marks a package that was not kept, whose digest is not computed.
  std::string digest = "-";
  if (fate == QVDPackageFate::kRefused) {
    // Remembered, so that the same offer is not fetched at every logon again.
    char md5[33];
    digest = QVPMakeMd5(md5, sizeof md5, package, head.sizes[kind]);
    refused_[offer] = Refused{wanted, digest};
  }
  std::snprintf(text, sizeof text, "package %s%08u from [%s] refused (md5 %s): %s", qvupd::kPackageKindNames[kind],
                wanted, entry.info.host, digest.c_str(), why.c_str());
  Note(QV_LOG_ERROR, wanted, text);
}

void CPeerUpdater::Push(const Entry& entry, const uint32_t local[4]) {
  bool include[4];
  bool any = false;
  // For example, local {5,3,0,0} against peer {4,3,0,1} gives include {true,false,false,false}, so
  // only kind 0 is sent.
  for (int k = 0; k < 4; ++k) any |= include[k] = local[k] > entry.versions[k];
  std::string body;
  if (!any || !QVDBuildPackageBody(base_, local, include, &body)) return;
  tagPackageHead head{};
  std::memcpy(&head, body.data(), sizeof head);
  // A zero total means none of the included kinds had a local file, so there is nothing to send.
  if (head.total == 0) return;
  Session session(entry, cards_);
  connections_.fetch_add(1);
  if (!session.Open(base_)) return;
  // Sent raw with no reply expected, so the peer's acceptance is never learned here.
  session.Client().NETCommandRaw(kPackagePut, body.data(), body.size(), 0);
}
