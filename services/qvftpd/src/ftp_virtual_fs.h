// CFtpVirtualFS: one session's view of its account's folders. "/" shows the
// home folder together with the user's mapped folders and those of its groups;
// every path argument goes through Resolve, which sets the real path and the
// rights, file masks and quota that apply to it. The account copy follows the
// store: it is reloaded when the store's config version moved, and once the
// account is gone it stays gone.
// Not thread-safe: one session thread uses it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qvftpsrv/ftp_records.h"
#include "qvrecords/file_rules.h"

class IFtpSessionIO;
class QVMData;
struct FtpListingOptions;

enum class FtpRefresh { kUnchanged, kReloaded, kDeleted };

// The reply to a path inside a mapped share that is not mounted: the open
// failure that the file service answers there.
inline constexpr const char* kFtpShareNotMounted = "550 open file error.";

// Outcome of mapping a normalised virtual path onto the account's folders.
struct FtpMapping {
  uint32_t bits = 0;
  tagFileMask masks[8] = {};
  uint32_t quotaMB = 0;
  std::string baseFolder;  // the folder whose size the quota limits
  std::string realPath;
  // The path beneath baseFolder ("" for the folder itself): where the entry
  // is looked for (ftp_beneath.h), so that no link leads out of the folder.
  std::string relPath;
  // The folder is a network share ("//host/share/..."): usable only while the
  // share is mounted there.
  bool onShare = false;
  // The home folder itself or a mapping's own folder: the operator's
  // folders, which a user may work inside but never rename or remove.
  bool root = false;
};

class CFtpVirtualFS {
 public:
  explicit CFtpVirtualFS(IFtpSessionIO& session);
  CFtpVirtualFS(const CFtpVirtualFS&) = delete;
  CFtpVirtualFS& operator=(const CFtpVirtualFS&) = delete;

  // After a successful logon: the account copy, the home mapping in force and
  // current directory "/".
  void Logon(uint32_t userId);
  FtpRefresh Refresh();

  // 0 when the path was resolved (state in force set); 1 when it was refused
  // and the refusal was already replied.
  int Resolve(const char* argument);
  // CWD, XCWD, CDUP (".."); replies in every case.
  void ChangeDir(const char* argument);
  // The listing of the current directory; false (with an empty buffer) when
  // the account is gone (already replied) or the directory cannot be mapped.
  bool List(QVMData* out, bool namesOnly);
  // MLSD's lines for a normalised virtual folder, on the same terms as List.
  bool ListFacts(const std::string& virtualDir, QVMData* out);
  // How many names the last listing left out (logged once in the domain's
  // log): names on disk that cannot be carried.
  size_t ListedLeftOut() const { return listedLeftOut_; }
  // Once a minute during a transfer: false when the transfer must stop (the
  // account is gone); else the limits in bytes per millisecond (0 = none).
  bool SpeedCheck(unsigned long* downLimit, unsigned long* upLimit);

  // Maps a normalised virtual path without touching the state in force; false
  // when refused.
  bool Map(const std::string& virtualPath, FtpMapping* out) const;
  // False for a mapping on a share that is not mounted: its mount point is a
  // plain folder of this machine, which must never pass for the share's.
  static bool Mounted(const FtpMapping& mapping);
  // Mounted, and not refused by the trusted open (platform/trusted_root.h),
  // which is logged.
  bool Reachable(const FtpMapping& mapping);

  // The state in force after the last resolution.
  uint32_t Bits() const { return inForce_.bits; }
  const tagFileMask* Masks() const { return inForce_.masks; }
  uint32_t QuotaMB() const { return inForce_.quotaMB; }
  const std::string& BaseFolder() const { return inForce_.baseFolder; }
  const std::string& RealPath() const { return inForce_.realPath; }
  const FtpMapping& InForce() const { return inForce_; }
  bool AtRoot() const { return inForce_.root; }
  const std::string& VirtualPath() const { return virtualPath_; }
  const std::string& CurrentDir() const { return currentDir_; }
  bool Deleted() const { return deleted_; }

 private:
  const tagMapedPath* FindMapping(const std::string& first) const;
  bool ListAt(const std::string& virtualDir, const FtpListingOptions& options, QVMData* out);
  void SplitCopy();

  IFtpSessionIO& session_;
  uint32_t userId_ = 0;
  uint32_t version_ = 0;
  bool deleted_ = false;
  tagAccountFTPUser copy_{};
  // The copy's mappings split by origin: the user's own first, then those of
  // its groups in in-group order, each with its plain mapping name.
  std::vector<tagMapedPath> own_;
  std::vector<tagMapedPath> groups_;
  FtpMapping inForce_;
  std::string currentDir_ = "/";
  std::string virtualPath_ = "/";
  size_t listedLeftOut_ = 0;
};
