/*
 * Checks each text, name, password, path, IP rule and connection field of a record against the
 * storable predicates. Each function answers false at the first field that fails. Fixed char
 * arrays are viewed up to their first NUL or their full size, so an unterminated field is checked
 * whole without reading past its array.
 */
#include "storable_requests.h"

#include <cstring>
#include <string_view>

#include "qvinfoctrl/storable.h"

namespace {

template <size_t N>
std::string_view View(const char (&field)[N]) {
  // strnlen is bounded by N, so a field with no terminator yields a view of all N bytes.
  return std::string_view(field, ::strnlen(field, N));
}

template <size_t N>
bool Text(const char (&field)[N]) {
  return QVICanStoreText(View(field));
}

// Names go into "name|id" list values.
template <size_t N>
bool Field(const char (&field)[N]) {
  // Uses QVICanStoreField rather than QVICanStoreText, because these values also become part of
  // list values.
  return QVICanStoreField(View(field));
}

}  // namespace

namespace qvd {

bool CanStoreFtpUser(const tagAccountFTPUser& u) {
  if (!Field(u.name) || !Text(u.username) || !Text(u.memo) || !QVICanStorePassword(View(u.password))) return false;
  // Group slots end at the first empty one; slots after it are not checked.
  for (int i = 0; i < QVFTP_GROUPS_PER_USER && u.ingroup[i][0]; ++i)
    if (!Text(u.ingroup[i])) return false;
  // The home path is a single mapped path, checked with a count of 1.
  return QVICanStoreMapedPath(&u.homepath, 1) && QVICanStoreMapedPath(u.mapedpath, 64) &&
         QVICanStoreIPAccess(u.ipaccess, 64);
}

bool CanStoreFtpGroup(const tagAccountFTPGroup& g) {
  return Field(g.name) && Text(g.groupname) && Text(g.memo) && QVICanStoreMapedPath(g.mapedpath, 64) &&
         QVICanStoreIPAccess(g.ipaccess, 64);
}

bool CanStoreFtpConfig(const tagFtpConfig& c) {
  // Only the slots in use are saved; the others live as long as the domain does.
  for (int i = 0; i < QVFTP_USED_MESSAGES; ++i)
    if (!Text(c.message[i])) return false;
  return QVICanStoreIPAccess(c.ipaccess, 64);
}

bool CanStoreFtpDomainName(const tagFtpDomain& d) { return Field(d.name); }

bool CanStoreSysAccount(const tagSysAccount& a) {
  return Field(a.name) && Text(a.user) && Text(a.memo) && QVICanStorePassword(View(a.password));
}

bool CanStoreFlServiceAccount(const tagAccountFLService& a) {
  return Field(a.name) && Text(a.username) && Text(a.memo) && Text(a.louser) &&
         QVICanStorePassword(View(a.password)) && QVICanStorePassword(View(a.lopasswd)) &&
         QVICanStoreMapedPath(&a.homepath, 1) && QVICanStoreIPAccess(a.ipaccess, 64);
}

bool CanStoreFlTransAccount(const tagAccountFLTrans& a) {
  return Text(a.homepath) && Text(a.startpath) && Text(a.louser) && QVICanStorePassword(View(a.lopasswd)) &&
         QVICanStoreConnInfo(a.connection) && QVICanStoreFilemask(a.filemask, QVFL_MASKS) &&
         QVICanStoreAutoDel(a.delinfo, QVFL_DELETES);
}

bool CanStoreDBServiceAccount(const tagAccountDBService& a) {
  if (!Field(a.name) || !Text(a.username) || !Text(a.memo) || !QVICanStorePassword(View(a.password)) ||
      !QVICanStoreDBInfo(a.dbinfo) || !QVICanStoreIPAccess(a.ipaccess, 64) || !Text(a.gather) || !Text(a.replace))
    return false;
  // Table names and aliases go into '|'-separated lists.
  for (const auto& t : a.tables)
    if (!Field(t)) return false;
  // Rules end at the first empty name, while every table slot is checked, empty ones included.
  for (const tagDBTableRule& r : a.rules) {
    if (!r.name[0]) break;
    if (!Field(r.name) || !Field(r.alias) || !Text(r.columns) || !Text(r.condition)) return false;
  }
  return true;
}

bool CanStoreDbTransAccount(const tagAccountDBTrans& a) {
  if (!QVICanStoreConnInfo(a.srvconn) || !QVICanStoreDBInfo(a.dbinfo)) return false;
  // Each table is a value of its own; the list ends at the first empty name.
  for (const auto& t : a.tablelist) {
    if (!t[0]) break;
    if (!Text(t)) return false;
  }
  return true;
}

}  // namespace qvd
