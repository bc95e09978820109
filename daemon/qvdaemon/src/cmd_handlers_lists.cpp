// Account lists of every service kind and their online sessions.
#include <algorithm>
#include <vector>

#include "handlers_common.h"
#include "qvdaemon/cmd_session.h"
#include "qvdaemon/system_module.h"
#include "qvdbclt/db_client.h"
#include "qvdbsrv/db_service.h"
#include "qvflclt/fl_client.h"
#include "qvflsrv/fl_service.h"
#include "qvftpsrv/ftp_service.h"
#include "qvmemory/data.h"
#include "qvplus/online.h"
#include "qvplus/result_codes.h"

namespace {

// Builds "u32 n, rows[n]" of one list kind into out. shortForm picks tagUserListEx
// rows; with it an FTP user list (kind 1) carries the domain's groups first.
bool BuildList(CSystemModule& sys, uint32_t kind, uint32_t domainId, bool shortForm, QVMData* out) {
  // Every row of one reply has this one size, so n rows take n times it after the leading count;
  // the short form uses tagUserListEx rows and the long form tagUserList rows.
  const size_t rowSize = shortForm ? sizeof(tagUserListEx) : sizeof(tagUserList);
  // fill sizes the buffer for n rows plus the count, lets write put at most n rows after the
  // count, and keeps what write reports clamped to n. It then stores that count first and cuts the
  // buffer to the rows really written. With n of 0, write is never called and the reply is the
  // bare count.
  auto fill = [&](uint32_t n, auto&& write) -> bool {
    char* buf = out->GetBuf(sizeof(uint32_t) + static_cast<unsigned long>(n) * rowSize);
    // An allocation failure makes BuildList return false, and the handler then ends without a
    // reply.
    if (!buf) return false;
    char* rows = buf + sizeof(uint32_t);
    // A list that grew between counting and writing cannot overrun: with n of 3 and write
    // reporting 5, only 3 rows are counted and kept.
    uint32_t got = n ? std::min(write(rows, n), n) : 0;
    std::memcpy(buf, &got, sizeof got);
    // A list that shrank is cut here, so no unwritten rows are sent.
    out->Truncate(static_cast<unsigned long>(sizeof(uint32_t) + got * rowSize));
    return true;
  };
  // Both views start at the first row after the count; only the one matching shortForm is handed
  // to the list call, with null for the other.
  auto asLong = [](char* p) { return reinterpret_cast<tagUserList*>(p); };
  auto asShort = [](char* p) { return reinterpret_cast<tagUserListEx*>(p); };

  // System accounts are counted with AccountCount and then written by GetAccountList into the
  // chosen row form.
  if (kind == QVD_KIND_SYSTEM) {
    return fill(sys.AccountCount(), [&](char* rows, uint32_t n) {
      return shortForm ? sys.GetAccountList(nullptr, asShort(rows), n) : sys.GetAccountList(asLong(rows), nullptr, n);
    });
  }
  // The account lock is taken before the domain is looked up and held through counting and
  // writing.
  if (QVDIsFtpKind(kind)) {
    auto lock = sys.LockAccounts();
    CQVFTPService* domain = sys.FindDomainLocked(domainId);
    // An unknown domain gives an empty list with count 0 rather than a failure.
    if (!domain) return fill(0, [](char*, uint32_t) { return 0u; });
    // With null arrays, GetUserList serves as a count, bounded by qvd::kListLimit; the last
    // argument picks users (1) or groups (0).
    const uint32_t users = domain->GetUserList(nullptr, nullptr, qvd::kListLimit, 1);
    const uint32_t groups = domain->GetUserList(nullptr, nullptr, qvd::kListLimit, 0);
    // Groups and users share one array, groups first. With 2 groups and 5 users, n is 7: up to 2
    // group rows are written, then users fill from row g with n - g rows left.
    if (shortForm && kind == QVD_KIND_FTPUSER) {
      return fill(groups + users, [&](char* rows, uint32_t n) {
        uint32_t g = domain->GetUserList(nullptr, asShort(rows), std::min(groups, n), 0);
        // Users start right after however many groups were really written, so there is no gap when
        // fewer groups arrived than counted.
        return g + domain->GetUserList(nullptr, asShort(rows) + g, n - g, 1);
      });
    }
    // The FTP user kind lists users; any other FTP kind lists the domain's groups.
    const int wantUsers = kind == QVD_KIND_FTPUSER ? 1 : 0;
    return fill(wantUsers ? users : groups, [&](char* rows, uint32_t n) {
      return shortForm ? domain->GetUserList(nullptr, asShort(rows), n, wantUsers)
                       : domain->GetUserList(asLong(rows), nullptr, n, wantUsers);
    });
  }
  // Every other kind is served through the kind's service, whose List counts when both arrays are
  // null.
  const qvd::IKindService* service = qvd::ServiceOf(kind);
  if (!service) return fill(0, [](char*, uint32_t) { return 0u; });  // an unknown kind: count 0
  // List is called once with null arrays for the count and again to write the rows.
  return fill(service->List(sys, nullptr, nullptr, qvd::kListLimit), [&](char* rows, uint32_t n) {
    return shortForm ? service->List(sys, nullptr, asShort(rows), n) : service->List(sys, asLong(rows), nullptr, n);
  });
}

}  // namespace

// Replies with the long-form rows.
bool CCmdSession::OnUserList(qvm::BodyReader& in) {
  tagKindRequest request{};
  in.Read(&request);
  QVMData out;
  if (!BuildList(System(), request.kind, request.domainId, false, &out)) return false;
  return Reply(out.Buffer(), out.Length());
}

// Replies with the short-form rows; for FTP users, the domain's groups come before its users.
bool CCmdSession::OnUserListEx(qvm::BodyReader& in) {
  tagKindRequest request{};
  in.Read(&request);
  QVMData out;
  if (!BuildList(System(), request.kind, request.domainId, true, &out)) return false;
  return Reply(out.Buffer(), out.Length());
}

// The reply is a tagOnlineHead followed by session rows. Rows are sent only when the change
// counter has passed the since value the console sent, so an unchanged list costs only the head.
bool CCmdSession::OnOnlineList(qvm::BodyReader& in) {
  tagOnlineListRequest request{};
  in.Read(&request);
  const uint32_t kind = request.kind, domainId = request.domainId;
  const uint64_t since = request.since;
  CSystemModule& sys = System();
  QVMData out;
  tagOnlineHead head{};

  // The FTP user kind with domain id 0 joins the sessions of all domains into one reply.
  if (kind == QVD_KIND_FTPUSER && domainId == 0) {
    // Every domain this console may see, one after the other.
    auto lock = sys.LockAccounts();
    std::vector<CQVFTPService*> shown;
    uint64_t changes = 0;
    uint32_t sessions = 0;
    for (const auto& d : sys.DomainsLocked()) {
      // Domains without rights for this console are left out of both the counts and the rows.
      if (!DomainRightsLocked(d->Domain().id)) continue;
      shown.push_back(d.get());
      // The summed counters stand for the joined list. With counters 4 and 7 the sum is 11; a
      // console that sends 11 back gets only the head.
      changes += d->Online().ChangeCounter();
      sessions += static_cast<uint32_t>(d->Online().GetCount(nullptr));
    }
    head.changes = changes;
    // Rows are written only when the sum passed since and there is at least one session; otherwise
    // the head still carries the new sum, with count 0.
    if (since < changes && sessions) {
      char* buf = out.GetBuf(sizeof head + static_cast<unsigned long>(sessions) * sizeof(tagOnlineInfo));
      if (!buf) return false;
      auto* rows = reinterpret_cast<tagOnlineInfo*>(buf + sizeof head);
      uint32_t n = 0;
      for (CQVFTPService* d : shown) {
        // Each domain gets only the space left, so sessions that appear after counting are dropped
        // instead of overrunning.
        if (n >= sessions) break;
        n += static_cast<uint32_t>(d->Online().GetList(rows + n, sessions - n));
      }
      head.count = n;
      out.Truncate(static_cast<unsigned long>(sizeof head + n * sizeof(tagOnlineInfo)));
    } else {
      // The head-only buffer is checked for allocation failure at the shared check below.
      out.GetBuf(sizeof head);
    }
  } else {
    auto lock = sys.LockAccounts();
    uint32_t running = 0;
    IQVOnline* online = nullptr;
    if (QVDIsFtpKind(kind)) {
      if (CQVFTPService* domain = sys.FindDomainLocked(domainId)) {
        // For an FTP domain, running is the domain's running flag as 0 or 1; a service kind
        // reports it through the pointer passed to Online.
        running = domain->Domain().running ? 1 : 0;
        online = &domain->Online();
      }
    } else if (const qvd::IKindService* service = qvd::ServiceOf(kind)) {
      online = service->Online(sys, &running);
    }
    head.running = running;
    // An unchanged list, unknown kind or unknown domain echoes since back, with count 0.
    head.changes = since;
    const uint64_t changes = online ? online->ChangeCounter() : 0;
    if (online && since < changes) {
      head.changes = changes;
      // With a null array and the largest 32-bit limit, GetList serves as the session count.
      const uint32_t sessions = static_cast<uint32_t>(online->GetList(nullptr, 0xFFFFFFFFu));
      char* buf = out.GetBuf(sizeof head + static_cast<unsigned long>(sessions) * sizeof(tagOnlineInfo));
      if (!buf) return false;
      // The second call is bounded by the counted sessions, and the buffer is cut to what it
      // returns.
      const uint32_t n =
          sessions ? static_cast<uint32_t>(online->GetList(reinterpret_cast<tagOnlineInfo*>(buf + sizeof head), sessions))
                   : 0;
      head.count = n;
      out.Truncate(static_cast<unsigned long>(sizeof head + n * sizeof(tagOnlineInfo)));
    } else {
      out.GetBuf(sizeof head);
    }
  }
  // This covers a failed head-only allocation in both branches. The head is copied last because
  // count and changes are known only once the rows are written.
  if (!out.Buffer()) return false;
  std::memcpy(out.Buffer(), &head, sizeof head);
  return Reply(out.Buffer(), out.Length());
}
