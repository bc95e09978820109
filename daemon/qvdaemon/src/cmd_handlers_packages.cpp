// Commands 1003 and 1004: packages handed to and taken from peer daemons.
#include <cstdio>
#include <string>

#include "qvdaemon/cmd_session.h"
#include "qvdaemon/package_bodies.h"
#include "qvdaemon/package_versions.h"
#include "qvdaemon/system_module.h"
#include "qvinfoctrl/log_ctrl.h"
#include "qvplus/install.h"
#include "qvplus/result_codes.h"
#include "qvupdate2/packages.h"

// Replies with a package body of the local versions, holding only the kinds the peer asked for at
// exactly the local version.
bool CCmdSession::OnPkgGet(qvm::BodyReader& in) {
  tagPackageRequest request{};
  in.Read(&request);
  uint32_t local[4];
  QVDLocalVersions(local);
  bool include[4];
  // A kind is included only when the requested version is nonzero and equals the local one.
  // Requested {5,0,7,3} against local {5,2,8,3} gives include {true,false,false,true}.
  for (int k = 0; k < 4; ++k) include[k] = request.versions[k] != 0 && request.versions[k] == local[k];
  std::string body;
  // If the body cannot be built, the reply is kQVDPackageBodyExtra zero bytes.
  if (!QVDBuildPackageBody(MAIN_PATH, local, include, &body)) body.assign(kQVDPackageBodyExtra, '\0');
  return Reply(body.data(), body.size());
}

bool CCmdSession::OnPkgPut(qvm::BodyReader& in) {
  const uint32_t length = BodyLength();
  const char* body = in.Take(length);
  tagPackageHead head{};
  uint64_t offsets[4];
  // A missing body or one whose layout does not check out is refused whole, before any package is
  // taken.
  if (!body || !QVDLayOutPackageBody(body, length, &head, offsets)) return ReplyCode(QV_ERR_DENIED);
  CSystemModule& m = System();
  uint32_t local[4];
  QVDLocalVersions(local);
  const uint32_t latest = QVDLatestPlausibleVersion();
  bool refused = false;
  bool serverPackage = false;
  for (int k = 0; k < qvupd::kPackageKinds; ++k) {
    const uint32_t version = head.versions[k];
    // Kinds that are not newer than the local version, or that carry no bytes, are skipped without
    // a log entry.
    if (version <= local[k] || head.sizes[k] == 0) continue;
    // why is set beforehand so that a version past the plausible latest is refused with this
    // reason; for a plausible version QVDTakePackage may replace it with its own.
    std::string why = "its version lies more than a year ahead";
    // Because of the short-circuit, a version above latest never reaches QVDTakePackage.
    if (version <= latest &&
        QVDTakePackage(k, version, body + offsets[k], head.sizes[k], &why) == QVDPackageFate::kTaken) {
      std::snprintf(text_, kTextSize, "package %s%08u taken from [%s]", qvupd::kPackageKindNames[k], version,
                    PeerText());
      m.SystemLog().Write(0, QV_LOG_SERVICE, version, "package", text_, 1);
      // Kind 0 is the daemon's own package, which causes the hand-over after the loop.
      serverPackage = serverPackage || k == 0;
      continue;
    }
    // One refused kind makes the whole reply a denial, even though other kinds in the same body
    // may have been taken.
    refused = true;
    std::snprintf(text_, kTextSize, "package %s%08u from [%s] refused: %s", qvupd::kPackageKindNames[k], version,
                  PeerText(), why.c_str());
    m.SystemLog().Write(QV_LOG_ERROR, QV_LOG_SERVICE, version, "package", text_, 1);
  }
  // The flags are set only after every kind has been handled, so the other packages in the body
  // are still taken.
  if (serverPackage) {
    // The daemon cannot replace itself while it runs: the main loop hands over to the updater.
    m.runFlag.store(false);
    m.restartMark.store(true);
    m.handOver.store(true);
  }
  return ReplyCode(refused ? QV_ERR_DENIED : QV_SUCCESS);
}
