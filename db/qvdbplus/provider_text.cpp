/*
 * Turns a SQL Server, Oracle or DB2 description into connection texts. ParseProviderTarget splits
 * the server field into host, port and data source. BuildProviderText puts those parts into OLE DB
 * provider formats, and BuildDriverText, with the driver name from OdbcDriverFor, gives the
 * unixODBC form with every value quoted by QuoteOdbcValue. RedactSecrets masks passwords in any
 * text a driver sends back.
 */
#include "provider_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/settings.h"
#include "qvmemory/command_string.h"
#include "qvmemory/fields.h"

namespace qvdb {

namespace {

// printf into a std::string; the formats are this file's own literals.
template <class... Args>
std::string Format(const char* format, Args... args) {
  // A first call with no buffer returns the length needed; the string gets one more byte for
  // snprintf's NUL, trimmed afterwards; a negative result or empty output yields an empty string.
  int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, args...);
  out.resize(static_cast<size_t>(n));
  return out;
}

// The server field as the provider route reads it: at most 127 characters.
std::string ServerText(const tagDBConnInfo& info) { return qvm::GetField(info.server).substr(0, 127); }

}  // namespace

ProviderTarget ParseProviderTarget(const tagDBConnInfo& info) {
  ProviderTarget t;
  std::string server = ServerText(info);
  // A ':' separates the port when present; only without one is the first ',' tried, so "h:1,2"
  // splits at the colon.
  size_t cut = server.find(':');
  if (cut == std::string::npos) cut = server.find(',');
  if (info.kind == QV_DBMS_MSSQL) {
    t.dataSource = server;
    if (cut != std::string::npos) {
      // E.g. "db1:1433" gives data source "db1,1433", host "db1" and port 1433; without a
      // separator the port stays 0.
      t.dataSource[cut] = ',';
      t.hasPort = true;
      t.port = std::atoi(server.c_str() + cut + 1);
      t.host = server.substr(0, cut);
    } else {
      t.host = server;
    }
    return t;
  }
  // substr with npos keeps the whole server when no port is named.
  t.host = server.substr(0, cut);
  if (cut != std::string::npos) {
    t.port = std::atoi(server.c_str() + cut + 1);
    t.hasPort = true;
  }
  // The default also replaces a named port that atoi reads as 0, such as "h:x", while hasPort
  // stays true.
  if (t.port == 0) t.port = info.kind == QV_DBMS_ORACLE ? 1521 : 50000;
  return t;
}

std::string BuildProviderText(const tagDBConnInfo& info) {
  ProviderTarget t = ParseProviderTarget(info);
  std::string server = ServerText(info);
  std::string database = qvm::GetField(info.database);
  std::string user = qvm::GetField(info.user);
  std::string password = qvm::GetField(info.password);
  switch (info.kind) {
    case QV_DBMS_ORACLE: {
      std::string text;
      if (!database.empty())
        text = Format(
            "Provider=OraOLEDB.Oracle;Persist Security Info=False;User ID=%s;Password=%s;Data "
            "Source=\"(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=%s)(PORT=%d)))(CONNECT_DATA=(SERVER="
            "DEDICATED)(SERVICE_NAME=%s)))\";",
            user.c_str(), password.c_str(), t.host.c_str(), t.port, database.c_str());
      else
        text = Format("Provider=OraOLEDB.Oracle;Persist Security Info=False;Data Source=%s;User ID=%s;Password=%s;"
                      "Extended Properties=",
                      server.c_str(), user.c_str(), password.c_str());
      QMVMakeUpper(text.data());
      return text;
    }
    case QV_DBMS_DB2:
      return Format("Provider=IBMDADB2;Database=%s;Hostname=%s;Protocol=TCPIP;Port=%d;Uid=%s;Pwd=%s;",
                    database.c_str(), t.host.c_str(), t.port, user.c_str(), password.c_str());
    case QV_DBMS_MSSQL:
      // Integrated security sends no user or password; a named port adds the TCP network library.
      if (info.flags & QV_DBFLAG_INTEGRATED) {
        if (t.hasPort)
          return Format("Provider=SQLOLEDB;Data Source=%s;Network Library=DBMSSOCN;Initial Catalog=%s;Integrated "
                        "Security=SSPI;",
                        t.dataSource.c_str(), database.c_str());
        return Format("Provider=SQLOLEDB;Data Source=%s;Initial Catalog=%s;Integrated Security=SSPI;",
                      t.dataSource.c_str(), database.c_str());
      }
      if (t.hasPort)
        return Format("Provider=SQLOLEDB;Data Source=%s;Network Library=DBMSSOCN;Database=%s;User ID=%s;Password=%s;",
                      t.dataSource.c_str(), database.c_str(), user.c_str(), password.c_str());
      return Format("Provider=SQLOLEDB;Data Source=%s;Database=%s;User ID=%s;Password=%s;", t.dataSource.c_str(),
                    database.c_str(), user.c_str(), password.c_str());
    default:
      return {};
  }
}

std::string OdbcDriverFor(int kind) {
  switch (kind) {
    case QV_DBMS_MSSQL:
      // The third argument is the name used when the settings name no driver.
      return qvplat::SettingText("odbc", "mssql_driver", "FreeTDS");
    case QV_DBMS_ORACLE:
      return qvplat::SettingText("odbc", "oracle_driver", "Oracle");
    case QV_DBMS_DB2:
      return qvplat::SettingText("odbc", "db2_driver", "Db2");
    // Any other kind gets an empty name.
    default:
      return {};
  }
}

std::string QuoteOdbcValue(const std::string& value) {
  std::string out = "{";
  for (char c : value) {
    out += c;
    // E.g. a}b becomes {a}}b}.
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

std::string BuildDriverText(const tagDBConnInfo& info, const std::string& driver) {
  ProviderTarget t = ParseProviderTarget(info);
  std::string database = qvm::GetField(info.database);
  std::string text = "DRIVER=" + QuoteOdbcValue(driver) + ";";
  // For Oracle without a service name, PORT and DATABASE are left out and the whole server text,
  // port included, goes in.
  if (info.kind == QV_DBMS_ORACLE && database.empty()) {
    // Without a service name the server field is a net service name of its own.
    text += "SERVER=" + QuoteOdbcValue(ServerText(info)) + ";";
  } else {
    text += "SERVER=" + QuoteOdbcValue(t.host) + ";";
    // Oracle and DB2 always carry a port here, defaulted when absent; SQL Server only when its
    // server named a nonzero one.
    if (t.port) text += "PORT=" + std::to_string(t.port) + ";";
    text += "DATABASE=" + QuoteOdbcValue(database) + ";";
  }
  text += "UID=" + QuoteOdbcValue(qvm::GetField(info.user)) + ";";
  text += "PWD=" + QuoteOdbcValue(qvm::GetField(info.password)) + ";";
  return text;
}

}  // namespace qvdb

namespace qvdb {

std::string RedactSecrets(const std::string& message, const std::string& password) {
  std::string out = message;
  if (!password.empty()) {
    // The search resumes past the three-character mask, so password abc in "abc abc" becomes "***
    // ***".
    for (size_t at = out.find(password); at != std::string::npos; at = out.find(password, at + 3))
      out.replace(at, password.size(), "***");
  }
  std::string lower = out;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // lower serves only to match the keys without regard to case; its offsets match out because both
  // are edited alike.
  for (const char* key : {"pwd=", "password="}) {
    for (size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
      size_t start = at + std::strlen(key);
      size_t end = start;
      // An unclosed brace runs to the end, so the rest of the message is masked.
      if (end < out.size() && out[end] == '{') {
        // A braced value ends at a '}' that is not doubled.
        for (++end; end < out.size(); ++end) {
          if (out[end] != '}') continue;
          // E.g. "PWD={a}}b};X" masks {a}}b} whole, leaving "PWD=***;X".
          if (end + 1 < out.size() && out[end + 1] == '}') {
            ++end;
            continue;
          }
          ++end;
          break;
        }
      } else {
        while (end < out.size() && out[end] != ';') ++end;
      }
      // An unbraced value runs to the next ';' or the end of the message.
      out.replace(start, end - start, "***");
      // Editing lower in step with out keeps later found offsets valid in both.
      lower.replace(start, end - start, "***");
    }
  }
  return out;
}

}  // namespace qvdb
