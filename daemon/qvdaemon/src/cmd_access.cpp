// What a console may do: the rights words of its system account, checked on
// the daemon with the same bits with which the consoles choose their pages.
// A console that only hides a page would otherwise still let a hand-made
// request through.
#include <cstring>

#include "qvdaemon/cmd_session.h"
#include "qvdaemon/system_module.h"

namespace {
uint32_t U32At(const char* body, size_t offset) {
  uint32_t v;
  std::memcpy(&v, body + offset, sizeof v);
  return v;
}

uint32_t PageBit(QVDPage page) {
  switch (page) {
    case QVDPage::Online: return QVD_SERVICE_ONLINE;
    case QVDPage::Accounts: return QVD_SERVICE_ACCOUNTS;
    case QVDPage::Log: return QVD_SERVICE_LOG;
    case QVDPage::Totals: return QVD_SERVICE_TOTALS;
    case QVDPage::Files: return QVD_SERVICE_FILES;
  }
  return 0;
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

bool CCmdSession::MayUseKind(uint32_t kind, uint32_t domainId, QVDPage page) {
  switch (kind) {
    case QVD_KIND_SYSTEM:
      switch (page) {
        case QVDPage::Accounts: return HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_USERS);
        case QVDPage::Log: return HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_LOG);
        default: return HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_STATUS);
      }
    case QVD_KIND_FTPUSER:
    case QVD_KIND_FTPGROUP: {
      if (domainId == 0) {
        // The FTP service node: every domain's sessions, or the shared FTP log.
        if (page == QVDPage::Log) return HasRight(QVD_RIGHTS_FTP, QVD_FTP_LOG);
        if (page == QVDPage::Online)
          return HasRight(QVD_RIGHTS_FTP, QVD_FTP_SESSIONS | QVD_FTP_DOMAINS) &&
                 HasRight(QVD_RIGHTS_FTP, QVD_FTP_ALL_DOMAINS);
        return false;
      }
      const uint32_t rights = DomainRights(domainId);
      switch (page) {
        case QVDPage::Online: return rights & QVD_DOMAIN_ONLINE;
        case QVDPage::Accounts: return rights & (kind == QVD_KIND_FTPUSER ? QVD_DOMAIN_USERS : QVD_DOMAIN_GROUPS);
        case QVDPage::Log: return rights & QVD_DOMAIN_LOG;
        case QVDPage::Totals: return rights & QVD_DOMAIN_TOTALS;
        case QVDPage::Files: return rights & QVD_DOMAIN_FILES;
      }
      return false;
    }
    case QVD_KIND_FLSERVICE: return HasRight(QVD_RIGHTS_FLSERVICE, PageBit(page));
    case QVD_KIND_FLCLIENT: return HasRight(QVD_RIGHTS_FLCLIENT, PageBit(page));
    case QVD_KIND_DBSERVICE: return HasRight(QVD_RIGHTS_DBSERVICE, PageBit(page));
    case QVD_KIND_DBCLIENT: return HasRight(QVD_RIGHTS_DBCLIENT, PageBit(page));
    default:
      // Unknown kinds reach nothing: their handlers answer empty results or 103.
      return true;
  }
}

bool CCmdSession::CommandAllowed(uint32_t command, const char* body) {
  if (!IsConsole()) return false;
  const uint32_t kind = U32At(body, 0);
  const uint32_t domain = U32At(body, 4);
  auto ftp = [&](uint32_t bits) { return HasRight(QVD_RIGHTS_FTP, bits); };
  auto seesDomain = [&](uint32_t id) { return DomainRights(id) != 0; };
  switch (command) {
    // The daemon itself.
    case 3020: return HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_STATUS);
    case 3002:
    case 3003: return HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_SETTINGS);
    case 3004:
    case 3005: return HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_USERS);

    // Commands that name a service kind (and an FTP domain) first.
    case 2031:
    case 2032:
    case 3022:
    case 3024: return MayUseKind(kind, domain, QVDPage::Accounts);
    case 3023: return MayUseKind(kind, domain, QVDPage::Online);
    case 2011:
    case 2012: return MayUseKind(kind, domain, QVDPage::Log);
    case 2021:
    case 2022: return MayUseKind(kind, domain, QVDPage::Totals);
    case 2004: return MayUseKind(kind, domain, QVDPage::Files);

    // Browsing this machine's folders serves the pages that pick account folders.
    case 2003:
      return HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_SETTINGS) || ftp(QVD_FTP_DOMAINS) ||
             HasRight(QVD_RIGHTS_FLSERVICE, QVD_SERVICE_ACCOUNTS) ||
             HasRight(QVD_RIGHTS_FLCLIENT, QVD_SERVICE_ACCOUNTS);

    // FTP domains: the FTP service word and the domain's own word.
    case 3101: return ftp(QVD_FTP_DOMAINS) && seesDomain(U32At(body, 0));
    case 3102: return ftp(QVD_FTP_DOMAINS) && ftp(QVD_FTP_MODIFY) && seesDomain(U32At(body, 0));
    case 3103:
    case 3104: return (DomainRights(U32At(body, 0)) & QVD_DOMAIN_USERS) != 0;
    case 3105:
    case 3106: return (DomainRights(U32At(body, 0)) & QVD_DOMAIN_GROUPS) != 0;
    case 3111: {
      // The server tree asks for its own account; another account's list is
      // for those who manage system users.
      const uint32_t account = U32At(body, 0);
      return account == 0 || account == accountId_ || HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_USERS);
    }
    case 3112: {
      const uint32_t id = U32At(body, 4);  // the domain record follows an unused word
      if (!ftp(QVD_FTP_DOMAINS)) return false;
      return id == 0 ? ftp(QVD_FTP_NEW) : ftp(QVD_FTP_MODIFY) && seesDomain(id);
    }
    case 3113: return ftp(QVD_FTP_DOMAINS) && ftp(QVD_FTP_DELETE) && seesDomain(U32At(body, 0));
    case 3114: return ftp(QVD_FTP_DOMAINS);

    case 1002:
      switch (kind) {
        case QVD_KIND_SYSTEM: return HasRight(QVD_RIGHTS_DAEMON, QVD_DAEMON_SETTINGS);
        case QVD_KIND_FTPUSER:
          return ftp(QVD_FTP_DOMAINS) && (domain == 0 ? ftp(QVD_FTP_ALL_DOMAINS) : seesDomain(domain));
        case QVD_KIND_FLSERVICE: return HasRight(QVD_RIGHTS_FLSERVICE, QVD_SERVICE_ONLINE);
        case QVD_KIND_FLCLIENT: return HasRight(QVD_RIGHTS_FLCLIENT, QVD_SERVICE_ONLINE);
        case QVD_KIND_DBSERVICE: return HasRight(QVD_RIGHTS_DBSERVICE, QVD_SERVICE_ONLINE);
        case QVD_KIND_DBCLIENT: return HasRight(QVD_RIGHTS_DBCLIENT, QVD_SERVICE_ONLINE);
        default: return true;  // answers 103
      }

    // Account pages of the file and database services and clients.
    case 3201:
    case 3202: return HasRight(QVD_RIGHTS_FLSERVICE, QVD_SERVICE_ACCOUNTS);
    case 3301:
    case 3302: return HasRight(QVD_RIGHTS_FLCLIENT, QVD_SERVICE_ACCOUNTS);
    case 3401: return HasRight(QVD_RIGHTS_DBCLIENT, QVD_SERVICE_ACCOUNTS);
    case 3402:
      return HasRight(QVD_RIGHTS_DBSERVICE, QVD_SERVICE_FILES) || HasRight(QVD_RIGHTS_DBCLIENT, QVD_SERVICE_FILES);
    case 3501:
    case 3502:
    case 3554: return HasRight(QVD_RIGHTS_DBSERVICE, QVD_SERVICE_ACCOUNTS);
    case 3601:
    case 3602: return HasRight(QVD_RIGHTS_DBCLIENT, QVD_SERVICE_ACCOUNTS);
    case 3603:
    case 3604: return HasRight(QVD_RIGHTS_DBCLIENT, QVD_SERVICE_ONLINE);
    default: return true;
  }
}
