// A folder the operator named, opened as the operator meant it: for an
// account's home, an FTP mapping or a transfer account's local folder, which
// the daemon then reads and writes as root on a client's behalf. Other local
// users may own folders on the way to it (a user's own home above a share);
// such a user can rename what lies in them and plant a link in its place, and
// the daemon must not follow that link to the install folder, /etc or /root.
//
// The name is walked from "/" one component at a time without following
// links; a link is followed only where root or the daemon's own user owns it
// (as links the operator made are), else the open is refused. The folder
// reached is then checked by what it is (device and inode, its place read
// from the descriptor) against the install folder: it must not be it, hold it
// or lie inside it. Nothing is cached by name: every open walks again.
// Thread-safe.
#pragma once
#include <string>

namespace qvplat {

// An O_PATH descriptor of the folder (close-on-exec), or -1 with errno:
//   EACCES  a link on the way belongs to another user;
//   ELOOP   more links than the kernel follows in one lookup (a loop);
//   EPERM   the folder is, holds or lies inside the install folder;
//   ENOENT, ENOTDIR, ... as open(2) reports them.
// On EACCES and EPERM *leadsTo (when given) gets where the folder now leads,
// for the log: the refused link's target read as text, never followed, made
// absolute against the folder holding the link; or the real place of the
// folder reached. *place (when given) gets the opened folder's real place.
int OpenTrustedFolder(const char* path, std::string* leadsTo = nullptr, std::string* place = nullptr);

// OpenTrustedFolder for a folder that is made when missing: the walk goes
// as far as the path exists, by the same rules (a user's link on the way
// refuses with EACCES and nothing is made), and each missing component is
// made there by descriptor and opened without following a link (one that
// turned into a link meanwhile: ELOOP). Nothing is made in the install folder
// or below it (EPERM), nor below a ".." after a missing component (EINVAL).
// The folder's O_PATH descriptor, or -1 with errno as OpenTrustedFolder.
int CreateTrustedFolder(const char* path, std::string* leadsTo = nullptr, std::string* place = nullptr,
                        unsigned mode = 0755);

// The folders rel names below the open folder root ("a/b", '/' separated),
// made where missing, each opened from the one before without following a
// link, whoever owns it (ELOOP); ".." is refused (EXDEV). For a folder inside
// a home, whose folders a user may swap for links. The last folder's O_PATH
// descriptor, or -1.
int MakeFoldersBeneath(int root, const std::string& rel, unsigned mode = 0755);

// The walk alone, without the check against the install folder: for a
// caller that compares what it reaches with a folder it opened and checked
// before (SameFolder), and uses it only when the two are one.
int WalkTrustedFolder(const char* path, std::string* leadsTo = nullptr);

// Whether two descriptors are one folder (device and inode).
bool SameFolder(int one, int other);

// 0 when the open folder fd (at real, its place) is neither the install
// folder nor holds it nor lies inside it; else EPERM.
int InstallOverlapOf(int fd, const std::string& real);

// The place of an open descriptor as the kernel knows it, "" when unknown.
std::string PlaceOf(int fd);

}  // namespace qvplat
