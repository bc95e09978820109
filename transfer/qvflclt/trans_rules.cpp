/*
 * Derives the mirror's deletion flags from the account's auto-delete rules, decides whether a
 * source and a target file count as the same by their times, and shapes entry dates, entry names,
 * the start path and the checks on the account's paths. It also builds the bounded remark text for
 * names that could not be carried and the text for a refused logon. The time test widens in steps:
 * a plain tolerance, then a newer target when kept, then the coarse times of FTP listings.
 */
#include "qvflclt/trans_rules.h"

#include <ctime>
#include <string_view>

#include "platform/wall_clock.h"
#include "qvfile/paths.h"
#include "qvmemory/fields.h"
#include "qvmemory/gbk_text.h"
#include "qvplus/logon_guard.h"
#include "qvplus/result_codes.h"

// A rule sets a flag only when it names both the side and the phase; the flags are OR-ed across
// rules, so a count of 0 leaves f as constructed.
FLDeleteFlags FLDeriveDeleteFlags(const tagAutoDelInfo* rules, int count) {
  FLDeleteFlags f;
  auto holds = [](uint32_t flags, uint32_t side, uint32_t phase) { return (flags & side) && (flags & phase); };
  for (int i = 0; i < count; ++i) {
    const uint32_t flags = rules[i].flags;
    f.localBefore |= holds(flags, QV_DEL_LOCAL, QV_DEL_BEFORE);
    f.localAfter |= holds(flags, QV_DEL_LOCAL, QV_DEL_AFTER);
    f.remoteBefore |= holds(flags, QV_DEL_REMOTE, QV_DEL_BEFORE);
    f.remoteAfter |= holds(flags, QV_DEL_REMOTE, QV_DEL_AFTER);
  }
  return f;
}

namespace {

// year * 400 + month * 32 + day, the scale on which dates are compared by distance.
long DayScale(const std::tm& t) { return (t.tm_year + 1900L) * 400 + (t.tm_mon + 1) * 32 + t.tm_mday; }
// A month takes 32 steps and a year 400, so a gap of 350 is just short of eleven months within one
// year (11 * 32 = 352).
long DayScale(int32_t yyyymmdd) { return yyyymmdd / 10000 * 400L + yyyymmdd / 100 % 100 * 32 + yyyymmdd % 100; }

// FTP listings show old files with a date only and newer ones without seconds.
bool SameListedDay(const FLTimeRule& rule, int64_t sourceTime, int64_t targetTime) {
  std::tm source{}, target{};
  if (!qvplat::LocalTime(sourceTime, &source) || !qvplat::LocalTime(targetTime, &target)) return false;
  if (source.tm_year != target.tm_year || source.tm_mon != target.tm_mon || source.tm_mday != target.tm_mday)
    return false;
  // A source that old is listed with a date only, so the same day is enough.
  if (DayScale(source) + 350 <= DayScale(rule.today)) return true;
  // A target at exactly 00:00 is taken as a listing without a time.
  if (target.tm_hour == 0 && target.tm_min == 0) return true;
  // Otherwise the hour and minute must agree; seconds are never compared.
  return source.tm_hour == target.tm_hour && source.tm_min == target.tm_min;
}

}  // namespace

bool FLSameFile(const FLTimeRule& rule, int64_t sourceTime, int64_t targetTime) {
  const int64_t d = sourceTime - targetTime;
  const int64_t tolerance = rule.tolerance;
  // With a tolerance of 2, a source at 100 and a target at 101 give d = -1 and count as the same.
  if (d <= tolerance && d >= -tolerance) return true;
  // A newer target is kept when asked to, or when the remote side could not
  // have been given the source's time anyway.
  const bool keepNewerTarget = rule.timerule || (rule.upload && !rule.timeFlag);
  // Here any target newer by more than the tolerance (d negative) counts as the same.
  if (keepNewerTarget && d <= tolerance) return true;
  return rule.endpoint == QVFL_FTP && SameListedDay(rule, sourceTime, targetTime);
}

unsigned long FLEntryDate(int64_t writeTime) {
  std::tm t{};
  // A time of 0 or below, or one that cannot be converted, gives 0; otherwise the result is
  // yyyymmdd as a number.
  if (writeTime <= 0 || !qvplat::LocalTime(writeTime, &t)) return 0;
  return static_cast<unsigned long>((t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday);
}

std::string FLEntryName(const std::string& path) {
  std::string p = path;
  // One trailing '/' is dropped first, so "/a/b/" gives "b", and "/" gives an empty name.
  if (!p.empty() && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// An empty result means the paths pass; otherwise it holds the first reason met, the home folder
// checked before the start path.
std::string FLUnsafePaths(const tagAccountFLTrans& account) {
  const std::string home = qvm::GetField(account.homepath);
  if (home.empty()) return "the home folder is empty";
  if (home[0] != '/') return "the home folder is not an absolute path";
  if (QVFHasParentStep(home)) return "the home folder holds a \"..\" step";
  if (QVFHasParentStep(qvm::GetField(account.startpath))) return "the start path holds a \"..\" step";
  return {};
}

std::string FLStartPath(const char* startpath) {
  std::string p = startpath ? startpath : "";
  // A null or empty path becomes "/", and "x" becomes "/x/".
  if (p.empty() || p[0] != '/') p.insert(0, "/");
  if (p.back() != '/') p += '/';
  return p;
}

std::string FLNotCarriedText(uint64_t count, const std::vector<std::string>& lines, size_t room) {
  std::string text = std::to_string(count) + (count == 1 ? " name" : " names") + " could not be carried";
  if (lines.empty()) return text.substr(0, qvm::CutGbk(text, room));
  text += ": ";
  static constexpr std::string_view kMore = ", ...";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string next = (i ? ", " : "") + lines[i];
    // The last line needs no room for the mark; every other one leaves it.
    const size_t keep = i + 1 == lines.size() ? 0 : kMore.size();
    // Each line but the last must also leave room for ", ..." so the mark can always follow.
    if (text.size() + next.size() + keep <= room) {
      text += next;
      continue;
    }
    // Cut inside the line when none fits whole, so that the remark shows one.
    if (i == 0 && text.size() + kMore.size() < room)
      text += next.substr(0, qvm::CutGbk(next, room - text.size() - kMore.size()));
    else if (i == 0)
      text.resize(std::min(text.size(), room - std::min(room, kMore.size())));
    text += kMore;
    break;
  }
  // A final cut at a GBK character boundary keeps the result within room bytes.
  return text.size() > room ? text.substr(0, qvm::CutGbk(text, room)) : text;
}

std::string FLLogonRefusalText(uint32_t code, const char* peerText, uint32_t earlier) {
  // Any code but a refused password passes on the peer's own text, or the message for the code.
  if (code != QV_ERR_PASSWORD) return peerText ? peerText : GetErrorMsg(static_cast<int>(code));
  const std::string limit = std::to_string(kQVPLogonLockFailures) + " failed logons within " +
                            std::to_string(kQVPLogonWindowSeconds / 60) + " minutes";
  // Earlier failures at or past the lock count mean the lock itself refused this logon.
  if (earlier >= kQVPLogonLockFailures)
    return "the peer has locked this address out for this user after " + limit + " (its password was refused " +
           "before); the lock lasts " + std::to_string(kQVPLogonLockSeconds / 60) + " minutes";
  return "the peer refused the user name or password, or it has locked this address out after " + limit +
         " (the peer's log tells which)";
}
