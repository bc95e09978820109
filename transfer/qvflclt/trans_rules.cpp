#include "qvflclt/trans_rules.h"

#include <ctime>

#include "platform/wall_clock.h"
#include "qvfile/paths.h"
#include "qvmemory/fields.h"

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
long DayScale(int32_t yyyymmdd) { return yyyymmdd / 10000 * 400L + yyyymmdd / 100 % 100 * 32 + yyyymmdd % 100; }

// FTP listings show old files with a date only and newer ones without seconds.
bool SameListedDay(const FLTimeRule& rule, int64_t sourceTime, int64_t targetTime) {
  std::tm source{}, target{};
  if (!qvplat::LocalTime(sourceTime, &source) || !qvplat::LocalTime(targetTime, &target)) return false;
  if (source.tm_year != target.tm_year || source.tm_mon != target.tm_mon || source.tm_mday != target.tm_mday)
    return false;
  if (DayScale(source) + 350 <= DayScale(rule.today)) return true;
  if (target.tm_hour == 0 && target.tm_min == 0) return true;
  return source.tm_hour == target.tm_hour && source.tm_min == target.tm_min;
}

}  // namespace

bool FLSameFile(const FLTimeRule& rule, int64_t sourceTime, int64_t targetTime) {
  const int64_t d = sourceTime - targetTime;
  const int64_t tolerance = rule.tolerance;
  if (d <= tolerance && d >= -tolerance) return true;
  // A newer target is kept when asked to, or when the remote side could not
  // have been given the source's time anyway.
  const bool keepNewerTarget = rule.timerule || (rule.upload && !rule.timeFlag);
  if (keepNewerTarget && d <= tolerance) return true;
  return rule.endpoint == QVFL_FTP && SameListedDay(rule, sourceTime, targetTime);
}

unsigned long FLEntryDate(int64_t writeTime) {
  std::tm t{};
  if (writeTime <= 0 || !qvplat::LocalTime(writeTime, &t)) return 0;
  return static_cast<unsigned long>((t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday);
}

std::string FLEntryName(const std::string& path) {
  std::string p = path;
  if (!p.empty() && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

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
  if (p.empty() || p[0] != '/') p.insert(0, "/");
  if (p.back() != '/') p += '/';
  return p;
}
