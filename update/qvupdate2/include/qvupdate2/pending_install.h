// Installing one pending package for the updater program, which replaces the
// files of a program that is not running.
#pragma once
#include <string>
#include <vector>

namespace qvupd {

struct PendingRules {
  // An entry whose file already has the entry's write time to the minute and
  // the same bytes is not written again.
  bool skipUnchanged = true;
  // Entries whose names end in one of these are not installed.
  std::vector<std::string> skipSuffixes;
};

enum class PendingOutcome {
  kNothing,    // no pending package of the kind is due
  kInstalled,  // every file is in place and the package is marked installed
  kRejected,   // unsigned, unreadable or not installable whole: moved to update/rejected/
};

// Selects the pending package of kind below base (ends in '/') as QVUUpdate
// does and installs it all or nothing: entries are written to temporary names
// and renamed into place only when every one was written, so a failure leaves
// the old files. Any package that is not installed leaves the pending list, so
// the program that is started again cannot be handed back to the updater for
// the same package over and over. *why tells what went wrong.
PendingOutcome InstallPending(const std::string& base, const std::string& kind, const PendingRules& rules,
                              std::string* why);

}  // namespace qvupd
