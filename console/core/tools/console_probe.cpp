// Headless driver of the connection class: connects and logs on as a console,
// runs the commands named on the command line and prints one JSON object per
// reply, notice and progress step (texts in UTF-8).
//
//   console_probe [--host H] [--port P] [--pipe NAME] [--flags F] [--proxy HOST:PORT]
//                 [--proxy-user U] [--proxy-password W] [--soap HOST:PORT]
//                 [--ini PATH --section itemreg<n>] --user U --password W
//                 [--repeat N] COMMAND [ARGS] ...
// Commands: status, settings, traffic, users KIND DOMAIN, usersex KIND DOMAIN,
// online KIND DOMAIN, domains ACCOUNT, subdirs PATH FLAG, account ID,
// delete KIND DOMAIN ID, control KIND DOMAIN ACTION,
// logs KIND DOMAIN SEQUENCE MAX FIRST LAST, totals KIND DOMAIN ACCOUNT FIRST LAST,
// days KIND DOMAIN ACCOUNT, fileinfo PATH KIND DOMAIN ACCOUNT, ftpconfig DOMAIN,
// ftpuser DOMAIN ID, password KIND DOMAIN ID PASSWORD, settingsback,
// newaccount NAME USER PASSWORD.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "concore/console_config.h"
#include "concore/lang_table.h"
#include "concore/net_progress.h"
#include "concore/reply_readers.h"
#include "concore/srv_connect.h"
#include "concore/text_boundary.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvmemory/fields.h"
#include "qvplus/result_codes.h"

namespace {

std::string Json(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
// Every text taken from a reply field goes through here: it is turned from the server's GBK bytes
// into UTF-8 and then quoted.
std::string Text(const std::string& gbk) { return Json(GbkToUtf8(gbk)); }

// Acts as both the connection's owner and the progress view, printing each callback as one JSON
// line; it is the registered progress view only while connecting and logging on.
struct Printer : SrvConnectOwner, NetProgressView {
  void PostLostLink(uint32_t id, CSrvConnect*) override { std::printf("{\"notice\":\"lostlink\",\"server\":%u}\n", id); }
  void PostStatusRefresh() override { std::printf("{\"notice\":\"status\"}\n"); }
  void SetLines(const std::string& op, const std::string& detail) override {
    std::printf("{\"progress\":\"text\",\"operation\":%s,\"detail\":%s}\n", Json(op).c_str(), Json(detail).c_str());
  }
  void ShowCentred() override { std::printf("{\"progress\":\"show\"}\n"); }
  void Hide() override { std::printf("{\"progress\":\"hide\"}\n"); }
};

// Splits at the last colon, so "proxy:8080" gives host "proxy" and port 8080. With no colon,
// substr(0, npos) keeps the whole text as the host and the port is 0; a port that is not a number
// also gives 0 through atoi.
void SplitHostPort(const char* text, char (&host)[64], uint32_t* port) {
  std::string s = text;
  const size_t colon = s.rfind(':');
  qvm::SetField(host, s.substr(0, colon));
  *port = colon == std::string::npos ? 0 : static_cast<uint32_t>(std::atoi(s.c_str() + colon + 1));
}

// Base 0 lets strtoul read decimal, "0x" hex and leading-zero octal: "0x11" gives 17 and "010"
// gives 8. Text that is not a number gives 0.
uint32_t U(const char* s) { return static_cast<uint32_t>(std::strtoul(s, nullptr, 0)); }

// Runs one command from args[i]; the index of the next command, or -1 on a usage error.
int Run(CSrvConnect& c, const std::vector<std::string>& a, size_t i, bool print) {
  const std::string& cmd = a[i];
  // True when n arguments follow the command word. For {"users","1","2"} at i=0, need(2) checks 2
  // < 3. A failed need makes every branch below fall through to -1.
  auto need = [&](size_t n) { return i + n < a.size(); };
  auto arg = [&](size_t n) { return a[i + n].c_str(); };
  if (cmd == "status") {
    // The struct stays zeroed unless the reply holds a whole record from offset 0, so a short
    // reply prints ok 0 with zero fields.
    ReplyView r = c.GetSysStatus(0);
    tagSysStatus s{};
    if (r.Has(0, sizeof s)) std::memcpy(&s, r.data, sizeof s);
    if (print)
      std::printf("{\"command\":3020,\"ok\":%d,\"running\":%u,\"port\":%u,\"consoles\":%u,\"pipe\":%s}\n",
                  r.Has(0, sizeof s), s.running, s.port, s.consoles, Text(qvm::GetField(s.pipe)).c_str());
    return static_cast<int>(i + 1);
  }
  if (cmd == "settings") {
    ReplyView r = c.GetSettings();
    tagSysSetting s{};
    // For settings, the record starts four bytes into the reply; a reply shorter than that plus
    // the record leaves s zeroed, and whole prints 0.
    const bool whole = r.Has(4, sizeof s);
    if (whole) std::memcpy(&s, r.data + 4, sizeof s);
    if (print)
      std::printf("{\"command\":3002,\"whole\":%d,\"access\":%u,\"port\":%u,\"logKeep\":%u,\"pipe\":%s}\n", whole,
                  s.access, s.port, s.logKeep, Text(qvm::GetField(s.pipe)).c_str());
    return static_cast<int>(i + 1);
  }
  if (cmd == "traffic") {
    ReplyView r = c.GetTraffic();
    uint64_t w[2] = {};
    // Two 64-bit counters are read in order, sent first and then received; a reply under 16 bytes
    // prints both as 0.
    if (r.Has(0, 16)) std::memcpy(w, r.data, 16);
    if (print) std::printf("{\"command\":1001,\"sent\":%llu,\"received\":%llu}\n", (unsigned long long)w[0],
                           (unsigned long long)w[1]);
    return static_cast<int>(i + 1);
  }
  if ((cmd == "users" || cmd == "usersex" || cmd == "online") && need(2)) {
    if (cmd == "online") {
      // The change counter lives on between calls, as a page keeps it.
      static std::map<std::pair<uint32_t, uint32_t>, uint64_t> counters;
      // The counter is keyed by the (kind, domain) pair and starts at 0 through operator[]. Its
      // address goes to GetOnlineList, so the value left after one call is what the next call for
      // the same pair passes, across --repeat rounds.
      uint64_t& counter = counters[{U(arg(1)), U(arg(2))}];
      uint32_t running = 0;
      tagOnlineHead head{};
      const ReplyView view = c.GetOnlineList(U(arg(1)), U(arg(2)), &counter, &running);
      auto rows = ReadOnlineList(view, &head);
      if (print) {
        // view prints whether the reply converted to true, apart from how many rows were read.
        std::printf("{\"command\":3023,\"view\":%d,\"running\":%u,\"changes\":%llu,\"rows\":[", view ? 1 : 0,
                    running, (unsigned long long)counter);
        for (size_t k = 0; k < rows.size(); ++k)
          std::printf("%s{\"id\":%llu,\"user\":%s}", k ? "," : "", (unsigned long long)rows[k].id,
                      Text(rows[k].user).c_str());
        std::printf("]}\n");
      }
    } else if (cmd == "users") {
      auto rows = ReadUserList(c.GetUserList(U(arg(1)), U(arg(2))));
      if (print) {
        std::printf("{\"command\":2031,\"rows\":[");
        for (size_t k = 0; k < rows.size(); ++k)
          std::printf("%s{\"id\":%u,\"account\":%s,\"user\":%s,\"memo\":%s,\"disabled\":%u,\"type\":%u}", k ? "," : "",
                      rows[k].id, Text(rows[k].account).c_str(), Text(rows[k].user).c_str(),
                      Text(rows[k].memo).c_str(), rows[k].disabled, rows[k].type);
        std::printf("]}\n");
      }
    } else {
      auto rows = ReadUserListEx(c.GetUserListEx(U(arg(1)), U(arg(2))));
      if (print) {
        std::printf("{\"command\":2032,\"rows\":[");
        for (size_t k = 0; k < rows.size(); ++k)
          std::printf("%s{\"id\":%u,\"account\":%s}", k ? "," : "", rows[k].id, Text(rows[k].account).c_str());
        std::printf("]}\n");
      }
    }
    // All three list forms use the command word and two arguments.
    return static_cast<int>(i + 3);
  }
  if (cmd == "domains" && need(1)) {
    uint32_t count = 0, access = 0;
    tagDomainListHead head{};
    // count and access are filled by the call; the rows come from the reply itself.
    auto rows = ReadDomainList(c.GetFtpDomainList(U(arg(1)), &count, &access), &head);
    if (print) {
      std::printf("{\"command\":3111,\"count\":%u,\"access\":%u,\"rows\":[", count, access);
      for (size_t k = 0; k < rows.size(); ++k)
        std::printf("%s{\"id\":%u,\"name\":%s,\"port\":%u}", k ? "," : "", rows[k].id, Text(rows[k].name).c_str(),
                    static_cast<unsigned>(rows[k].port));
      std::printf("]}\n");
    }
    return static_cast<int>(i + 2);
  }
  if (cmd == "subdirs" && need(2)) {
    auto rows = ReadListing(c.GetSubDirs(arg(1), U(arg(2))));
    if (print) {
      std::printf("{\"command\":2003,\"rows\":[");
      for (size_t k = 0; k < rows.size(); ++k)
        std::printf("%s{\"flags\":%u,\"size\":%llu,\"name\":%s}", k ? "," : "", rows[k].head.flags,
                    (unsigned long long)rows[k].head.size, Text(rows[k].name).c_str());
      std::printf("]}\n");
    }
    return static_cast<int>(i + 3);
  }
  if (cmd == "logs" && need(6)) {
    // The arguments are reordered: the command line gives SEQUENCE MAX FIRST LAST as
    // arg(3)..arg(6), but ReadLog gets sequence, first, last and then max.
    auto rows = ReadLogList(c.ReadLog(U(arg(1)), U(arg(2)), U(arg(3)), U(arg(5)), U(arg(6)), U(arg(4))));
    if (print) {
      std::printf("{\"command\":2011,\"rows\":[");
      for (size_t k = 0; k < rows.size(); ++k)
        std::printf("%s{\"sequence\":%u,\"date\":%u,\"time\":%u,\"type\":%u,\"event\":%u,\"who\":%s,"
                    "\"text\":%s,\"value\":%u}",
                    k ? "," : "", rows[k].sequence, rows[k].date, rows[k].time, rows[k].type, rows[k].event,
                    Text(qvm::GetField(rows[k].who)).c_str(), Text(qvm::GetField(rows[k].text)).c_str(),
                    rows[k].value);
      std::printf("]}\n");
    }
    return static_cast<int>(i + 7);
  }
  // Totals and days share one printer. Each day row is wrapped in a tagTotalInfo with only its day
  // part set.
  if ((cmd == "totals" && need(5)) || (cmd == "days" && need(3))) {
    const bool totals = cmd == "totals";
    std::vector<tagTotalInfo> rows;
    if (totals) {
      rows = ReadTotalList(c.GetTotalInfo(U(arg(1)), U(arg(2)), U(arg(3)), U(arg(4)), U(arg(5))));
    } else {
      for (const tagTransDayInfo& d : ReadTransDays(c.GetTransInfo(U(arg(1)), U(arg(2)), U(arg(3))))) {
        rows.emplace_back();
        rows.back().day = d;
      }
    }
    if (print) {
      // 2022 is printed for totals and 2021 for days.
      std::printf("{\"command\":%d,\"rows\":[", totals ? 2022 : 2021);
      for (size_t k = 0; k < rows.size(); ++k) {
        const tagTransDayInfo& d = rows[k].day;
        // The day array is in this order: date, logons, online seconds, download bytes, upload
        // bytes, upload count, download count.
        std::printf("%s{\"name\":%s,\"kind\":%u,\"day\":[%u,%u,%u,%llu,%llu,%llu,%llu]}", k ? "," : "",
                    Text(qvm::GetField(rows[k].name)).c_str(), rows[k].kind, d.date, d.logons, d.onlineSeconds,
                    (unsigned long long)d.downloadBytes, (unsigned long long)d.uploadBytes,
                    (unsigned long long)d.uploadCount, (unsigned long long)d.downloadCount);
      }
      std::printf("]}\n");
    }
    // totals uses its word and five arguments, and days uses its word and three.
    return static_cast<int>(i + (totals ? 6 : 4));
  }
  if (cmd == "fileinfo" && need(4)) {
    auto rows = ReadListing(c.GetFileInfo(arg(1), U(arg(2)), U(arg(3)), U(arg(4))));
    if (print) {
      std::printf("{\"command\":2004,\"rows\":[");
      for (size_t k = 0; k < rows.size(); ++k)
        std::printf("%s{\"flags\":%u,\"size\":%llu,\"name\":%s}", k ? "," : "", rows[k].head.flags,
                    (unsigned long long)rows[k].head.size, Text(rows[k].name).c_str());
      std::printf("]}\n");
    }
    return static_cast<int>(i + 5);
  }
  if (cmd == "ftpconfig" && need(1)) {
    ReplyView r = c.GetFtpConfig(U(arg(1)));
    tagFtpConfig f{};
    const bool whole = r.Has(4, sizeof f);
    if (whole) std::memcpy(&f, r.data + 4, sizeof f);
    if (print)
      std::printf("{\"command\":3101,\"whole\":%d,\"greeting\":%s}\n", whole,
                  Text(qvm::GetField(f.message[0])).c_str());
    return static_cast<int>(i + 2);
  }
  if (cmd == "ftpuser" && need(2)) {
    ReplyView r = c.GetFtpUser(U(arg(1)), U(arg(2)));
    static tagAccountFTPUser u;
    // u is static, so it is reset on each call; without that, a short reply would print the
    // previous call's fields.
    u = {};
    const bool whole = r.Has(4, sizeof u);
    if (whole) std::memcpy(&u, r.data + 4, sizeof u);
    if (print)
      std::printf("{\"command\":3103,\"whole\":%d,\"id\":%u,\"name\":%s,\"username\":%s,\"memo\":%s,"
                  "\"expiry\":%u}\n",
                  whole, u.id, Text(qvm::GetField(u.name)).c_str(), Text(qvm::GetField(u.username)).c_str(),
                  Text(qvm::GetField(u.memo)).c_str(), u.expiry);
    return static_cast<int>(i + 3);
  }
  if (cmd == "password" && need(4)) {
    const uint32_t result = c.SetPassword(U(arg(1)), U(arg(2)), U(arg(3)), arg(4));
    if (print) std::printf("{\"command\":3022,\"result\":%u}\n", result);
    return static_cast<int>(i + 5);
  }
  if (cmd == "settingsback") {
    // What a settings page does on OK: the record read, written back unchanged.
    ReplyView r = c.GetSettings();
    tagSysSetting s{};
    const bool whole = r.Has(4, sizeof s);
    if (whole) std::memcpy(&s, r.data + 4, sizeof s);
    // When the read comes back short, nothing is written and QV_ERR_NETWORK is printed as the
    // result.
    const uint32_t result = whole ? c.SetSettings(s) : static_cast<uint32_t>(QV_ERR_NETWORK);
    if (print) std::printf("{\"command\":3003,\"whole\":%d,\"result\":%u}\n", whole, result);
    return static_cast<int>(i + 1);
  }
  if (cmd == "newaccount" && need(3)) {
    static tagSysAccount s;
    // The static record is cleared on each call, so fields left over from an earlier newaccount
    // never reach SetAccount.
    s = {};
    // If any of the three texts cannot be put into its field, the command counts as a usage error
    // and main exits with 1. The tests show invalid UTF-8 and characters without a GB18030 form
    // are refused.
    if (!SetGbkField(s.name, arg(1)) || !SetGbkField(s.user, arg(2)) || !SetGbkField(s.password, arg(3))) return -1;
    s.expiry = 99991231;
    // Every bit of every rights word is set.
    std::memset(s.rights, 0xFF, sizeof s.rights);
    ReplyView r = c.SetAccount(0, s);
    // Reply word 0 is printed as the result and word 1 as the new account id.
    if (print) std::printf("{\"command\":3005,\"result\":%u,\"id\":%u}\n", r.Word(0), r.Word(1));
    return static_cast<int>(i + 4);
  }
  if (cmd == "account" && need(1)) {
    ReplyView r = c.GetAccount(U(arg(1)));
    tagSysAccount s{};
    const bool whole = r.Has(4, sizeof s);
    if (whole) std::memcpy(&s, r.data + 4, sizeof s);
    if (print)
      std::printf("{\"command\":3004,\"status\":%u,\"whole\":%d,\"name\":%s,\"user\":%s}\n", r.Word(0), whole,
                  Text(qvm::GetField(s.name)).c_str(), Text(qvm::GetField(s.user)).c_str());
    return static_cast<int>(i + 2);
  }
  if (cmd == "delete" && need(3)) {
    const uint32_t result = c.DeleteAccount(U(arg(1)), U(arg(2)), U(arg(3)));
    if (print) std::printf("{\"command\":3024,\"result\":%u}\n", result);
    return static_cast<int>(i + 4);
  }
  if (cmd == "control" && need(3)) {
    const uint32_t result = c.ServiceControl(U(arg(1)), U(arg(2)), U(arg(3)), 0);
    if (print) std::printf("{\"command\":1002,\"result\":%u}\n", result);
    return static_cast<int>(i + 4);
  }
  // Unknown command word, or too few arguments for a known one.
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  tagNetConnInfo info{};
  info.flags = 0x11;
  qvm::SetField(info.host, "127.0.0.1");
  info.port = 9981;
  info.connectTimeout = 10;
  info.sendTimeout = info.recvTimeout = 60;
  std::string user, password, ini, section;
  long repeat = 1;
  std::vector<std::string> commands;
  for (int i = 1; i < argc; ++i) {
    const std::string o = argv[i];
    // When an option is the last word, its value is "" and the ++i that follows ends the loop.
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (o == "--host") qvm::SetField(info.host, v), ++i;
    else if (o == "--port") info.port = U(v), ++i;
    else if (o == "--flags") info.flags = U(v), ++i;
    else if (o == "--pipe") qvm::SetField(info.pipeName, v), ++i;
    else if (o == "--proxy") SplitHostPort(v, info.proxyHost, &info.proxyPort), ++i;
    else if (o == "--proxy-user") qvm::SetField(info.proxyUser, v), ++i;
    else if (o == "--proxy-password") qvm::SetField(info.proxyPassword, v), ++i;
    else if (o == "--soap") SplitHostPort(v, info.soapHost, &info.soapPort), ++i;
    else if (o == "--ini") ini = v, ++i;
    else if (o == "--section") section = v, ++i;
    else if (o == "--user") user = v, ++i;
    else if (o == "--password") password = v, ++i;
    else if (o == "--repeat") repeat = std::atol(v), ++i;
    else commands.push_back(o);
  }
  // The registration is read only when both --ini and --section are given. It runs after the
  // options, so whatever it writes into info wins over them. When --user is missing, both user and
  // password come from the registration, replacing any --password.
  if (!ini.empty() && !section.empty()) {
    IQVIniCtrl file("%s", ini.c_str());
    CConsoleConfig::ReadRegistration(file, section.c_str(), &info);
    if (user.empty()) user = qvm::GetField(info.user), password = qvm::GetField(info.password);
  }
  LangTable().Load(DefaultLanguageFile(""));
  Printer printer;
  // Printer is the progress view only for connect and logon. It is taken off again before the
  // commands run, so they print no progress lines.
  CDlgNetProgress::Register(&printer);
  CSrvConnect c(&printer);
  std::string err;
  uint32_t id = 0;
  std::string system;
  // Exit codes are 2 for a failed connect, 3 for a failed logon, 1 for a usage error, and 4 when
  // the link is gone at the end.
  if (!c.Connect(info, &err)) {
    std::printf("{\"connect\":0,\"error\":%s}\n", Text(err).c_str());
    return 2;
  }
  if (!c.Login(user.c_str(), password.c_str(), &err, &id, &system)) {
    std::printf("{\"logon\":0,\"error\":%s}\n", Text(err).c_str());
    return 3;
  }
  std::printf("{\"logon\":1,\"account\":%u,\"protocol\":%u,\"system\":%s,\"rights\":[", id, c.Protocol(),
              Text(system).c_str());
  // Six rights words and four mask texts are printed in the logon line.
  for (int w = 0; w < 6; ++w) std::printf("%s%u", w ? "," : "", c.RightsWord(w));
  std::printf("],\"masks\":[");
  for (int m = 0; m < 4; ++m) std::printf("%s%s", m ? "," : "", Text(c.DbMask(m)).c_str());
  std::printf("]}\n");
  CDlgNetProgress::Register(nullptr);
  // Every round runs all commands, but only the last round prints. With --repeat 3, rounds 0 and 1
  // are silent. A repeat of 0 or less runs no command and checks no usage.
  for (long r = 0; r < repeat; ++r) {
    for (size_t i = 0; i < commands.size();) {
      // A usage error stops the program even in a silent round, before anything of the commands
      // has been printed.
      const int next = Run(c, commands, i, r == repeat - 1);
      if (next < 0) {
        std::fprintf(stderr, "console_probe: unknown command or missing arguments: %s\n", commands[i].c_str());
        return 1;
      }
      i = static_cast<size_t>(next);
    }
  }
  std::fflush(stdout);
  // The link is checked only after all rounds, so a link lost during a silent round still gives
  // exit code 4.
  return c.Connected() ? 0 : 4;
}
