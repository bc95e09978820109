// The private MariaDB server of the database tests (scripts/mariadb-test-server,
// started once by the CTest fixture "mariadb"): where it listens, descriptions
// that reach it on each route, and its command-line client as an independent
// witness of what the server holds.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "qvmemory/fields.h"
#include "qvrecords/conn_info.h"

class TestServer {
 public:
  // Reads the state file once and points unixODBC at the private odbc files.
  static const TestServer& Get() {
    static TestServer server;
    return server;
  }

  std::string Value(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) throw std::runtime_error("test server state lacks " + key);
    return it->second;
  }

  // MySQL client-library route to 127.0.0.1:<port>.
  tagDBConnInfo MysqlInfo() const {
    tagDBConnInfo info{};
    info.kind = QV_DBMS_MYSQL;
    qvm::SetField(info.server, "127.0.0.1:" + Value("PORT"));
    Fill(&info);
    return info;
  }

  // ODBC data source route (the MariaDB data source unless another is named).
  tagDBConnInfo DsnInfo(const std::string& dsn = "", uint8_t kind = QV_DBMS_MYSQL) const {
    tagDBConnInfo info{};
    info.kind = kind;
    info.flags = QV_DBFLAG_DSN;
    qvm::SetField(info.server, dsn.empty() ? Value("DSN") : dsn);
    Fill(&info);
    return info;
  }

  // Runs SQL through the mariadb command-line client (batch, no column names);
  // its standard output. Throws when the client fails.
  std::string Cli(const std::string& sql, const std::string& extraOptions = "") const {
    char path[] = "/tmp/qvcli.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp");
    if (write(fd, sql.data(), sql.size()) != static_cast<ssize_t>(sql.size())) throw std::runtime_error("write");
    close(fd);
    std::string cmd = "mariadb --no-defaults -S " + Value("SOCKET") + " -uroot --batch --skip-column-names " +
                      extraOptions + " " + Value("DATABASE") + " < " + path;
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    int rc = p ? pclose(p) : -1;
    unlink(path);
    if (rc != 0) throw std::runtime_error("mariadb client failed on: " + sql);
    return out;
  }

  // Stops the server and starts it again on the same port and data.
  void Restart() const {
    std::string cmd = std::string(std::getenv("QV_DBTEST_SCRIPT")) + " restart " + std::getenv("QV_DBTEST_STATE");
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("restart failed");
  }

 private:
  TestServer() {
    const char* state = std::getenv("QV_DBTEST_STATE");
    if (!state) throw std::runtime_error("QV_DBTEST_STATE is not set: run through ctest");
    std::ifstream in(state);
    if (!in) throw std::runtime_error(std::string("no test server state at ") + state);
    std::string line;
    while (std::getline(in, line)) {
      size_t eq = line.find('=');
      if (eq != std::string::npos) values_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    setenv("ODBCSYSINI", Value("ODBCSYSINI").c_str(), 1);
    setenv("ODBCINI", Value("ODBCINI").c_str(), 1);
  }

  void Fill(tagDBConnInfo* info) const {
    qvm::SetField(info->database, Value("DATABASE"));
    qvm::SetField(info->user, Value("USER"));
    qvm::SetField(info->password, Value("PASSWORD"));
  }

  std::map<std::string, std::string> values_;
};
