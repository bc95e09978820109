// What a console may do: the rights words of its system account, checked on
// the daemon with the same bits with which the consoles choose their pages.
// A console that only hides a page would otherwise still let a hand-made
// request through. The rules are data in the command rows; this file reads them.
#include <cstddef>

#include "qvdaemon/cmd_session.h"
#include "qvdaemon/command_records.h"
#include "qvdaemon/system_module.h"

namespace {
// The u32 at an offset of the body (zero past what the row's size covers).
uint32_t WordAt(qvm::BodyReader body, size_t offset) {
  uint32_t v = 0;
  if (!body.Skip(offset) || !body.Read(&v)) return 0;
  return v;
}

QVDVerdict Allowed(bool yes) { return yes ? QVDVerdict::Allowed : QVDVerdict::Refused; }

// The bit of a page in the words of the file and database services and clients.
constexpr uint32_t kPageBits[] = {
    QVD_SERVICE_ONLINE,  // Online
    QVD_SERVICE_ACCOUNTS,  // Accounts
    QVD_SERVICE_LOG,  // Log
    QVD_SERVICE_TOTALS,  // Totals
    QVD_SERVICE_FILES,  // Files
};
// The bit of a page in an FTP domain's word (Accounts depends on users or groups).
constexpr uint32_t kDomainPageBits[] = {
    QVD_DOMAIN_ONLINE, QVD_DOMAIN_USERS, QVD_DOMAIN_LOG, QVD_DOMAIN_TOTALS, QVD_DOMAIN_FILES,
};
// The rights word of the services' kinds 3 to 6.
QVDRightsWord ServiceWord(uint32_t kind) {
  switch (kind) {
    case QVD_KIND_FLSERVICE: return QVD_RIGHTS_FLSERVICE;
    case QVD_KIND_FLCLIENT: return QVD_RIGHTS_FLCLIENT;
    case QVD_KIND_DBSERVICE: return QVD_RIGHTS_DBSERVICE;
    default: return QVD_RIGHTS_DBCLIENT;
  }
}
}  // namespace

uint32_t CCmdSession::RightsWord(QVDRightsWord word) {
  if (!IsConsole()) return 0;
  tagSysAccount account;
  if (!System().GetAccount(accountId_, &account)) return 0;
  return QVDRights(account.rights, word);
}

uint32_t CCmdSession::DomainRights(uint32_t domainId) {
  auto hold = System().LockAccounts();
  return DomainRightsLocked(domainId);
}

uint32_t CCmdSession::DomainRightsLocked(uint32_t domainId) {
  if (!IsConsole()) return 0;
  return System().DomainRightsLocked(accountId_, domainId);
}

QVDVerdict CCmdSession::JudgeKindPage(const tagRightsRule& rule, uint32_t kind, uint32_t domainId) {
  if (rule.page == QVDPage::AccountNames) {
    // The system users' names stay with the users right: their other pages
    // need only the daemon status right.
    if (kind == QVD_KIND_SYSTEM) {
      tagRightsRule accounts = rule;
      accounts.page = QVDPage::Accounts;
      return JudgeKindPage(accounts, kind, domainId);
    }
    QVDVerdict verdict = QVDVerdict::Refused;
    for (QVDPage page : {QVDPage::Accounts, QVDPage::Totals, QVDPage::Files}) {
      tagRightsRule one = rule;
      one.page = page;
      const QVDVerdict v = JudgeKindPage(one, kind, domainId);
      if (v == QVDVerdict::Allowed) return v;
      if (v == QVDVerdict::Unseen) verdict = v;
    }
    return verdict;
  }
  const auto page = static_cast<size_t>(rule.page);
  if (rule.kinds == QVDKindWords::DBServiceElseClient && kind != QVD_KIND_DBSERVICE) kind = QVD_KIND_DBCLIENT;
  if (kind > QVD_KIND_LAST) return QVDVerdict::Allowed;  // unknown kinds reach nothing: empty answers or 103
  if (kind == QVD_KIND_SYSTEM) {
    switch (rule.page) {
      case QVDPage::Accounts: return Allowed(HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_USERS));
      case QVDPage::Log: return Allowed(HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_LOG));
      default: return Allowed(HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_STATUS));
    }
  }
  if (!QVDIsFtpKind(kind)) return Allowed(HasRight(ServiceWord(kind), kPageBits[page]));
  if (domainId == 0) {
    // The FTP service node: every domain's sessions, or the shared FTP log.
    if (rule.page == QVDPage::Log) return Allowed(HasRight(QVD_RIGHTS_FTP, QVD_FTP_LOG));
    if (rule.page == QVDPage::Online)
      return Allowed(HasRight(QVD_RIGHTS_FTP, QVD_FTP_SESSIONS | QVD_FTP_DOMAINS) &&
                     HasRight(QVD_RIGHTS_FTP, QVD_FTP_ALL_DOMAINS));
    return QVDVerdict::Refused;
  }
  const uint32_t rights = DomainRights(domainId);
  if (rights == 0) return QVDVerdict::Unseen;
  uint32_t bit = kDomainPageBits[page];
  if (rule.page == QVDPage::Accounts && kind == QVD_KIND_FTPGROUP) bit = QVD_DOMAIN_GROUPS;
  return Allowed((rights & bit) != 0);
}

QVDVerdict CCmdSession::Judge(const tagRightsRule& rule, const qvm::BodyReader& body) {
  if (!IsConsole()) return QVDVerdict::Refused;
  switch (rule.form) {
    case tagRightsRule::Form::Open:
      return QVDVerdict::Allowed;
    case tagRightsRule::Form::KindPage:
      return JudgeKindPage(rule, WordAt(body, rule.kindAt), WordAt(body, rule.kindAt + 4u));
    case tagRightsRule::Form::Custom:
      return rule.check(*this, body);
    case tagRightsRule::Form::Words:
      break;
  }
  bool any = rule.any[0].bits == 0;
  for (const tagRightsNeed& need : rule.any)
    if (need.bits && HasRight(need.word, need.bits)) any = true;
  if (!any || (rule.also.bits && !HasRight(rule.also.word, rule.also.bits))) return QVDVerdict::Refused;
  if (rule.domainAt < 0) return QVDVerdict::Allowed;
  const uint32_t rights = DomainRights(WordAt(body, static_cast<size_t>(rule.domainAt)));
  if (rights == 0) return QVDVerdict::Unseen;
  return Allowed(rule.domainBits == 0 || (rights & rule.domainBits) != 0);
}

QVDVerdict QVDMayListDomainsOf(CCmdSession& session, qvm::BodyReader body) {
  // The server tree asks for its own account; another account's list is for
  // those who manage system users.
  const uint32_t account = WordAt(body, 0);
  return Allowed(account == 0 || account == session.AccountId() ||
                 session.HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_USERS));
}

QVDVerdict QVDMaySetDomain(CCmdSession& session, qvm::BodyReader body) {
  const uint32_t id = WordAt(body, offsetof(tagFtpDomainRequest, domain) + offsetof(tagFtpDomain, id));
  if (!session.HasRight(QVD_RIGHTS_FTP, QVD_FTP_DOMAINS)) return QVDVerdict::Refused;
  if (id == 0) return Allowed(session.HasRight(QVD_RIGHTS_FTP, QVD_FTP_NEW));
  if (!session.HasRight(QVD_RIGHTS_FTP, QVD_FTP_MODIFY)) return QVDVerdict::Refused;
  return session.DomainRights(id) ? QVDVerdict::Allowed : QVDVerdict::Unseen;
}

QVDVerdict QVDMayControl(CCmdSession& session, qvm::BodyReader body) {
  tagSrvControl request{};
  body.Read(&request);
  switch (request.kind) {
    case QVD_KIND_SYSTEM:
      return Allowed(session.HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_SETTINGS));
    case QVD_KIND_FTPUSER:
      if (!session.HasRight(QVD_RIGHTS_FTP, QVD_FTP_DOMAINS)) return QVDVerdict::Refused;
      if (request.domainId == 0) return Allowed(session.HasRight(QVD_RIGHTS_FTP, QVD_FTP_ALL_DOMAINS));
      return session.DomainRights(request.domainId) ? QVDVerdict::Allowed : QVDVerdict::Unseen;
    case QVD_KIND_FLSERVICE:
    case QVD_KIND_FLCLIENT:
    case QVD_KIND_DBSERVICE:
    case QVD_KIND_DBCLIENT:
      return Allowed(session.HasRight(ServiceWord(request.kind), QVD_SERVICE_ONLINE));
    default:
      return QVDVerdict::Allowed;  // answers 103
  }
}
