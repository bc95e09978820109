// The ini form of stored passwords and of the records that accounts share.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "qvinfoctrl/ip_rule_text.h"
#include "record_ends.h"
#include "qvfile/paths.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvinfoctrl/password_cipher.h"
#include "qvinfoctrl/storable.h"
#include "qvmemory/fields.h"

namespace {

// LoadIPAccess scans key numbers 0 through 9999. Every Save passes this value as the top of the
// range handed to RemoveOther.
constexpr long kListKeyLimit = 9999;

template <class T>
bool AllZero(const T& record) {
  const auto* p = reinterpret_cast<const unsigned char*>(&record);
  // Compares every byte of the record, so SaveNetcard and SavePeriod end their list at the first
  // record that is entirely zero.
  return std::all_of(p, p + sizeof(T), [](unsigned char b) { return b == 0; });
}

template <size_t N>
std::string Text(const char (&field)[N]) {
  // Copies a fixed char field into a std::string through qvm::GetField, for use with %s formats
  // and comparisons.
  return qvm::GetField(field);
}

// Gives %d an int argument, as the varargs format expects.
int I(uint32_t v) { return static_cast<int>(v); }

// Masks as loaded: dates and sizes in ascending order, "" and "*.*" as "*".
// (Packed fields: values, never references.)
void FixMask(tagFileMask* m) {
  uint32_t a = m->date1, b = m->date2;
  // The date pair is reordered only when none of the flag bits 0x10 to 0x80 is set. For example,
  // date1 5 and date2 3 become 3 and 5.
  if ((m->flags & 0xF0) == 0 && a > b) {
    m->date1 = b;
    m->date2 = a;
  }
  a = m->size1;
  b = m->size2;
  // Sizes are reordered only when the mask flags a size range.
  if ((m->flags & QV_MASK_SIZE_RANGE) && a > b) {
    m->size1 = b;
    m->size2 = a;
  }
  std::string pattern = Text(m->pattern);
  if (pattern.empty() || pattern == "*.*") qvm::SetField(m->pattern, "*");
}

}  // namespace

int IQVIniCtrl::SetPasswd(const char* section, const char* key, const char* password, unsigned flag) {
  // A null password counts as empty, and at most kQVIPasswordMax bytes are read.
  std::string_view clear = password ? std::string_view(password, ::strnlen(password, kQVIPasswordMax)) : "";
  if (!QVICanStorePassword(clear)) return 0;
  // Only the low byte of flag is kept. A nonzero byte stores the text unencoded, so flag 0x101
  // stores "1|abc" for "abc", while 0 or 0x100 stores the encoded form.
  unsigned char low = static_cast<unsigned char>(flag);
  std::string text = low ? std::string(clear) : EncodeStoredPassword(clear);
  return SetInfo(section, key, "%d|%s", low, text.c_str());
}

char* IQVIniCtrl::GetPasswd(const char* section, const char* key, char (&out)[64], unsigned char* flag) const {
  std::memset(out, 0, sizeof(out));
  if (flag) *flag = 0;
  const char* value = GetKey(section, key);
  const char* bar = value ? std::strchr(value, '|') : nullptr;
  // A missing key or a value without '|' leaves out empty and the flag at 0.
  if (!bar) return out;
  // strtol stops at the '|'. A non-numeric prefix reads as 0 and selects decoding.
  unsigned char f = static_cast<unsigned char>(std::strtol(value, nullptr, 10));
  if (flag) *flag = f;
  qvm::SetField(out, f ? std::string(bar + 1) : DecodeStoredPassword(bar + 1));
  return out;
}

int IQVIniCtrl::LoadConnInfo(const char* section, tagNetConnInfo* info) {
  if (!info) return 0;
  // The P slots receive the fields SaveConnInfo writes through EncodeStoredPassword. The slot
  // order must match the "%s|%s|%s" written for "account".
  GetInfo(section, "account", "", "S64|P|S64", info->user, info->password, info->name);
  GetInfo(section, "network", "", "L|S64|L|S64|L", &info->flags, info->host, &info->port, info->soapHost,
          &info->soapPort);
  GetString(section, "pipe", "", info->pipeName, sizeof(info->pipeName));
  GetString(section, "localpath", "", info->localPath, sizeof(info->localPath));
  GetInfo(section, "proxy", "", "S64|L|S64|P", info->proxyHost, &info->proxyPort, info->proxyUser,
          info->proxyPassword);
  // Only timeout has a non-empty default. Missing keys never make the load fail, so any non-null
  // info returns 1.
  GetInfo(section, "timeout", "15|60|60", "L|L|L", &info->connectTimeout, &info->sendTimeout, &info->recvTimeout);
  return 1;
}

int IQVIniCtrl::SaveConnInfo(const char* section, const tagNetConnInfo* info) {
  if (!info) return 0;
  if (!QVICanStoreConnInfo(*info)) return 0;
  std::string password = EncodeStoredPassword(Text(info->password));
  std::string proxyPassword = EncodeStoredPassword(Text(info->proxyPassword));
  // Because of &=, every key is still written after an earlier write fails.
  int ok = SetInfo(section, "account", "%s|%s|%s", Text(info->user).c_str(), password.c_str(), Text(info->name).c_str());
  ok &= SetInfo(section, "network", "%d|%s|%d|%s|%d", I(info->flags), Text(info->host).c_str(), I(info->port),
                Text(info->soapHost).c_str(), I(info->soapPort));
  ok &= SetString(section, "pipe", Text(info->pipeName).c_str());
  ok &= SetString(section, "localpath", Text(info->localPath).c_str());
  ok &= SetInfo(section, "proxy", "%s|%d|%s|%s", Text(info->proxyHost).c_str(), I(info->proxyPort),
                Text(info->proxyUser).c_str(), proxyPassword.c_str());
  ok &= SetInfo(section, "timeout", "%d|%d|%d", I(info->connectTimeout), I(info->sendTimeout), I(info->recvTimeout));
  return ok;
}

int IQVIniCtrl::LoadDBInfo(const char* section, tagDBConnInfo* info) {
  if (!info) return 0;
  uint32_t kindAndFlags = 0;
  GetInfo(section, "dbserver", "", "L|S64|S64", &kindAndFlags, info->server, info->database);
  // The first dbserver field packs two bytes: 515 (0x203) gives kind 3 and flags 2.
  info->kind = static_cast<uint8_t>(kindAndFlags);
  info->flags = static_cast<uint8_t>(kindAndFlags >> 8);
  GetInfo(section, "dbuser", "", "S64|P", info->user, info->password);
  GetInfo(section, "dbmask", "", "S32|S64", info->owner, info->stampColumn);
  GetInfo(section, "codemap", "", "L", &info->codeMap);
  GetInfo(section, "clientid", "", "L", &info->clientId);
  GetInfo(section, "charset", "", "L", &info->charset);
  // An empty owner becomes "dbo" for MSSQL and the user name for every other kind.
  if (info->owner[0] == '\0') qvm::SetField(info->owner, info->kind == QV_DBMS_MSSQL ? "dbo" : Text(info->user));
  return 1;
}

int IQVIniCtrl::SaveDBInfo(const char* section, const tagDBConnInfo* info) {
  if (!info) return 0;
  if (!QVICanStoreDBInfo(*info)) return 0;
  std::string password = EncodeStoredPassword(Text(info->password));
  // Packs the same way LoadDBInfo unpacks: flags 2 and kind 3 are written as 515.
  int ok = SetInfo(section, "dbserver", "%d|%s|%s", info->flags * 256 + info->kind, Text(info->server).c_str(),
                   Text(info->database).c_str());
  ok &= SetInfo(section, "dbuser", "%s|%s", Text(info->user).c_str(), password.c_str());
  ok &= SetInfo(section, "dbmask", "%s|%s", Text(info->owner).c_str(), Text(info->stampColumn).c_str());
  ok &= SetInfo(section, "codemap", "%d", info->codeMap);
  ok &= SetInfo(section, "clientid", "%d", info->clientId);
  ok &= SetInfo(section, "charset", "%d", info->charset);
  return ok;
}

char* QVIDBScript(char* out, size_t outSize, const tagDBConnInfo* info) {
  if (!out || outSize == 0) return out;
  out[0] = '\0';
  // A null info or an empty server yields an empty string.
  if (!info || info->server[0] == '\0') return out;
  std::string server = Text(info->server), database = Text(info->database);
  switch (info->kind) {
    case QV_DBMS_MSSQL:
    case QV_DBMS_MYSQL:
      // For example, server "s1" and database "d1" give "MSSQL:[s1].[d1]". ORACLE omits the
      // database, and unknown kinds omit the prefix. snprintf truncates to outSize.
      std::snprintf(out, outSize, "%s:[%s].[%s]", info->kind == QV_DBMS_MSSQL ? "MSSQL" : "MYSQL", server.c_str(),
                    database.c_str());
      break;
    case QV_DBMS_ORACLE:
      std::snprintf(out, outSize, "%s:[%s]", "ORACLE", server.c_str());
      break;
    default:
      std::snprintf(out, outSize, "[%s].[%s]", server.c_str(), database.c_str());
      break;
  }
  return out;
}

unsigned long IQVIniCtrl::LoadIPAccess(const char* section, tagIPAccess* rules, unsigned long count) {
  unsigned long loaded = 0;
  // A refused address drops its rule; the next key takes its place.
  for (long k = 0; rules && loaded < count && k <= kListKeyLimit; ++k) {
    tagIPAccess& r = rules[loaded];
    // Sized to match the S99 slot of the format.
    char address[99] = {};
    // The session limit is a 32-bit field and is read as one.
    if (!GetInfo(section, KEY("ipaccess%ld", k), "", "B|L|L|B|L|S99", &r.weekday, &r.start, &r.end, &r.allow,
                 &r.sessionLimit, address)) {
      // A missing key ends the list. Zeroing the slot leaves a zero record after the loaded ones
      // when room remains.
      std::memset(&r, 0, sizeof(r));
      break;
    }
    // For example, if key 1 holds a bad address among keys 0 to 2, rules[0] comes from key 0 and
    // rules[1] from key 2, and the result is 2.
    if (!qvinfo::ParseIPRuleAddress(address, &r)) {
      std::memset(&r, 0, sizeof(r));
      continue;
    }
    ++loaded;
  }
  return loaded;
}

int IQVIniCtrl::SaveIPAccess(const char* section, const tagIPAccess* rules, unsigned long count) {
  if (!QVICanStoreIPAccess(rules, count)) return 0;
  unsigned long n = 0;
  while (rules && n < count && !isnull_ipaccess(&rules[n])) ++n;
  for (unsigned long i = 0; i < n; ++i) {
    const tagIPAccess& r = rules[i];
    // The result of each SetInfo is ignored, so 1 comes back once QVICanStoreIPAccess accepted the
    // list.
    SetInfo(section, KEY("ipaccess%lu", i), "%d|%d|%d|%d|%d|%s", r.weekday, I(r.start), I(r.end), r.allow,
            I(r.sessionLimit), qvinfo::FormatIPRuleAddress(r).c_str());
  }
  // The 8 is the length of "ipaccess". The range starts at n, just past the keys written.
  RemoveOther(section, "ipaccess", 8, static_cast<long>(n), kListKeyLimit);
  return 1;
}

unsigned long IQVIniCtrl::LoadNetcard(const char* section, tagNetcardAccess* rules, unsigned long count) {
  unsigned long i = 0;
  for (; rules && i < count; ++i) {
    tagNetcardAccess& r = rules[i];
    // The six X slots read hex bytes into card, which SaveNetcard writes back with %X.
    uint8_t* c = r.card;
    if (!GetInfo(section, KEY("card%lu", i), "", "B|L|L|X|X|X|X|X|X", &r.weekday, &r.start, &r.end, &c[0], &c[1],
                 &c[2], &c[3], &c[4], &c[5])) {
      std::memset(&r, 0, sizeof(r));
      // The first missing key ends the list and zeroes that slot.
      break;
    }
  }
  return i;
}

int IQVIniCtrl::SaveNetcard(const char* section, const tagNetcardAccess* rules, unsigned long count) {
  unsigned long i = 0;
  // Unlike the other Save methods, no QVICanStore check runs first. The list ends at the first
  // all-zero record.
  for (; rules && i < count && !AllZero(rules[i]); ++i) {
    const tagNetcardAccess& r = rules[i];
    const uint8_t* c = r.card;
    SetInfo(section, KEY("card%lu", i), "%d|%d|%d|%X|%X|%X|%X|%X|%X", r.weekday, I(r.start), I(r.end), c[0], c[1],
            c[2], c[3], c[4], c[5]);
  }
  RemoveOther(section, "card", 4, static_cast<long>(i), kListKeyLimit);
  return 1;
}

unsigned long IQVIniCtrl::LoadPeriod(const char* section, tagDataPeriod* rules, unsigned long count) {
  unsigned long i = 0;
  for (; rules && i < count; ++i) {
    tagDataPeriod& r = rules[i];
    if (!GetInfo(section, KEY("period%lu", i), "", "B|L|L|L|L", &r.weekday, &r.start, &r.end, &r.interval,
                 &r.threads)) {
      std::memset(&r, 0, sizeof(r));
      break;
    }
    uint32_t threads = r.threads;
    // Thread counts are clamped to 1..32, so 0 becomes 1 and 40 becomes 32.
    r.threads = threads < 1 ? 1 : threads > 32 ? 32 : threads;
  }
  return i;
}

int IQVIniCtrl::SavePeriod(const char* section, const tagDataPeriod* rules, unsigned long count) {
  unsigned long i = 0;
  // The list ends at the first all-zero record, so a weekday, time or thread count alone keeps a
  // record in.
  for (; rules && i < count && !AllZero(rules[i]); ++i) {
    const tagDataPeriod& r = rules[i];
    SetInfo(section, KEY("period%lu", i), "%d|%d|%d|%d|%d", r.weekday, I(r.start), I(r.end), I(r.interval),
            I(r.threads));
  }
  RemoveOther(section, "period", 6, static_cast<long>(i), kListKeyLimit);
  return 1;
}

unsigned long IQVIniCtrl::LoadSpeed(const char* section, tagNetSpeed* rules, unsigned long count) {
  unsigned long i = 0;
  for (; rules && i < count; ++i) {
    tagNetSpeed& r = rules[i];
    if (!GetInfo(section, KEY("netspeed%lu", i), "", "B|L|L|L|L", &r.weekday, &r.start, &r.end, &r.upSpeed,
                 &r.downSpeed)) {
      std::memset(&r, 0, sizeof(r));
      break;
    }
  }
  return i;
}

int IQVIniCtrl::SaveSpeed(const char* section, const tagNetSpeed* rules, unsigned long count) {
  unsigned long i = 0;
  // The end of the list is the first record isnull_speed reports.
  for (; rules && i < count && !isnull_speed(&rules[i]); ++i) {
    const tagNetSpeed& r = rules[i];
    SetInfo(section, KEY("netspeed%lu", i), "%d|%d|%d|%d|%d", r.weekday, I(r.start), I(r.end), I(r.upSpeed),
            I(r.downSpeed));
  }
  RemoveOther(section, "netspeed", 8, static_cast<long>(i), kListKeyLimit);
  return 1;
}

namespace {

// Masks of a list ("mask%d") and of a mapped folder ("mask%d%d") share their form.
bool LoadMask(const IQVIniCtrl& ini, const char* section, const char* key, tagFileMask* m) {
  // A missing key zeroes the mask and returns false. A read mask is normalized by FixMask before
  // use.
  if (!ini.GetInfo(section, key, "", "L|L|L|L|L|L|S32", &m->flags, &m->date1, &m->date2, &m->days, &m->size1,
                   &m->size2, m->pattern)) {
    std::memset(m, 0, sizeof(*m));
    return false;
  }
  FixMask(m);
  return true;
}

}  // namespace

unsigned long IQVIniCtrl::LoadFilemask(const char* section, tagFileMask* masks, unsigned long count) {
  unsigned long i = 0;
  while (masks && i < count && LoadMask(*this, section, KEY("mask%lu", i), &masks[i])) ++i;
  return i;
}

int IQVIniCtrl::SaveFilemask(const char* section, const tagFileMask* masks, unsigned long count) {
  if (!QVICanStoreFilemask(masks, count)) return 0;
  unsigned long n = 0;
  while (masks && n < count && !qvi::IsEmptyMask(masks[n])) ++n;
  for (unsigned long i = 0; i < n; ++i) {
    const tagFileMask& m = masks[i];
    SetInfo(section, KEY("mask%lu", i), "%d|%d|%d|%d|%d|%d|%s", I(m.flags), I(m.date1), I(m.date2), I(m.days),
            I(m.size1), I(m.size2), Text(m.pattern).c_str());
  }
  RemoveOther(section, "mask", 4, static_cast<long>(n), kListKeyLimit);
  return 1;
}

unsigned long IQVIniCtrl::LoadAutoDel(const char* section, tagAutoDelInfo* rules, unsigned long count) {
  unsigned long i = 0;
  for (; rules && i < count; ++i) {
    tagAutoDelInfo& r = rules[i];
    // Unlike LoadMask, these values are kept exactly as read, with no reordering or pattern
    // rewrite.
    if (!GetInfo(section, KEY("delinfo%lu", i), "", "L|B|L|L|L|L|L|L|L|S32", &r.flags, &r.weekday, &r.start, &r.end,
                 &r.date1, &r.date2, &r.days, &r.size1, &r.size2, r.pattern)) {
      std::memset(&r, 0, sizeof(r));
      break;
    }
  }
  return i;
}

int IQVIniCtrl::SaveAutoDel(const char* section, const tagAutoDelInfo* rules, unsigned long count) {
  if (!QVICanStoreAutoDel(rules, count)) return 0;
  unsigned long n = 0;
  while (rules && n < count && !qvi::IsEmptyAutoDel(rules[n])) ++n;
  for (unsigned long i = 0; i < n; ++i) {
    const tagAutoDelInfo& r = rules[i];
    SetInfo(section, KEY("delinfo%lu", i), "%d|%d|%d|%d|%d|%d|%d|%d|%d|%s", I(r.flags), r.weekday, I(r.start),
            I(r.end), I(r.date1), I(r.date2), I(r.days), I(r.size1), I(r.size2), Text(r.pattern).c_str());
  }
  RemoveOther(section, "delinfo", 7, static_cast<long>(n), kListKeyLimit);
  return 1;
}

unsigned long IQVIniCtrl::LoadMapedPath(const char* section, tagMapedPath* folders, unsigned long count) {
  unsigned long i = 0;
  for (; folders && i < count; ++i) {
    tagMapedPath& f = folders[i];
    // A folder's info key decides whether it exists. The first missing one ends the list and
    // zeroes its slot.
    if (!GetInfo(section, KEY("info%lu", i), "", "L|L|S64", &f.access, &f.quotaMB, f.name)) {
      std::memset(&f, 0, sizeof(f));
      break;
    }
    // Sized to match the path field read below.
    char path[198] = {};
    GetString(section, KEY("path%lu", i), "", path, sizeof(path));
    // '\' as '/', doubled separators collapsed except a leading pair, no trailing '/'.
    QVFAlterPath(path, sizeof(path), 0, '/', 0);
    qvm::SetField(f.path, path);
    unsigned long m = 0;
    for (; m < 8; ++m)
      if (!LoadMask(*this, section, KEY("mask%lu%lu", i, m), &f.masks[m])) break;
    // m is 0 only when the first LoadMask failed and zeroed masks[0]. A folder with no masks
    // therefore gets one with flags 1 and pattern "*".
    if (m == 0) {
      f.masks[0].flags = 1;
      qvm::SetField(f.masks[0].pattern, "*");
    }
  }
  return i;
}

int IQVIniCtrl::SaveMapedPath(const char* section, const tagMapedPath* folders, unsigned long count) {
  if (!QVICanStoreMapedPath(folders, count)) return 0;
  unsigned long n = 0;
  while (folders && n < count && folders[n].path[0] != '\0') ++n;
  for (unsigned long i = 0; i < n; ++i) {
    const tagMapedPath& f = folders[i];
    SetInfo(section, KEY("info%lu", i), "%d|%d|%s", I(f.access), I(f.quotaMB), Text(f.name).c_str());
    SetString(section, KEY("path%lu", i), Text(f.path).c_str());
    unsigned long m = 0;
    // A folder's masks end at the first empty one or after 8.
    for (; m < 8 && !qvi::IsEmptyMask(f.masks[m]); ++m) {
      const tagFileMask& k = f.masks[m];
      SetInfo(section, KEY("mask%lu%lu", i, m), "%d|%d|%d|%d|%d|%d|%s", I(k.flags), I(k.date1), I(k.date2),
              I(k.days), I(k.size1), I(k.size2), Text(k.pattern).c_str());
    }
    // Because m is one digit, "mask%lu%lu" names the number i*10+m. Folder 2 with 3 masks gives
    // the range 23 to 29, past its last mask key "mask22".
    RemoveOther(section, "mask", 4, static_cast<long>(i * 10 + m), static_cast<long>(i * 10 + 9));
  }
  RemoveOther(section, "info", 4, static_cast<long>(n), kListKeyLimit);
  RemoveOther(section, "path", 4, static_cast<long>(n), kListKeyLimit);
  // Starting at n*10 covers the mask keys of every folder numbered n and above. With n of 2 the
  // range starts at 20.
  RemoveOther(section, "mask", 4, static_cast<long>(n * 10), kListKeyLimit);
  return 1;
}
