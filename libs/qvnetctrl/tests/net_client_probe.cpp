// Drives INETClient from the command line for the proxy, SOAP and byte tests.
// usage: net_client_probe --flags N --host H --port P [--proxy-host H --proxy-port P
//          --proxy-user U --proxy-pass W] [--soap-host H --soap-port P] [--pipe NAME]
//          [--count N] [--size BYTES] [--compressible 0|1] [--seconds S] [--console USER:PASSWORD]
// --console talks to a daemon instead of the echo server: a console logon
// (3001) and a status request (3020), printing "logon result N" and
// "status bytes N".
// Prints "connect ok" or "connect failed: <text>", then "commands ok N" or
// "command failed at I", the WSDL files seen while connected and after closing,
// and with --seconds the request rate.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/install_path.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"

namespace {

int WsdlFiles() {
  std::error_code ec;
  int n = 0;
  for (auto& entry : std::filesystem::directory_iterator(qvplat::InstallFolder() + "wsdl", ec)) {
    (void)entry;
    ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  tagNetConnInfo info{};
  info.sendTimeout = info.recvTimeout = 60;
  info.connectTimeout = 5;
  long count = 1, size = 100;
  bool compressible = true;
  double seconds = 0;
  std::string console;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    const char* v = argv[i + 1];
    if (opt == "--flags") info.flags = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
    else if (opt == "--host") qvm::SetField(info.host, v);
    else if (opt == "--port") info.port = static_cast<uint32_t>(std::atoi(v));
    else if (opt == "--proxy-host") qvm::SetField(info.proxyHost, v);
    else if (opt == "--proxy-port") info.proxyPort = static_cast<uint32_t>(std::atoi(v));
    else if (opt == "--proxy-user") qvm::SetField(info.proxyUser, v);
    else if (opt == "--proxy-pass") qvm::SetField(info.proxyPassword, v);
    else if (opt == "--soap-host") qvm::SetField(info.soapHost, v);
    else if (opt == "--soap-port") info.soapPort = static_cast<uint32_t>(std::atoi(v));
    else if (opt == "--pipe") qvm::SetField(info.pipeName, v);
    else if (opt == "--count") count = std::atol(v);
    else if (opt == "--size") size = std::atol(v);
    else if (opt == "--compressible") compressible = std::atoi(v) != 0;
    else if (opt == "--seconds") seconds = std::atof(v);
    else if (opt == "--console") console = v;
  }
  INETClient client(&info);
  char err[512] = {};
  if (!client.NETConnect(qvplat::InstallFolder().c_str(), err)) {
    std::printf("connect failed: %s\n", err);
    return 2;
  }
  std::printf("connect ok\nwsdl while open %d\n", WsdlFiles());
  if (!console.empty()) {
    // The 184-byte logon block: user, password, eight card addresses, type, kind 0 (console), build date.
    char block[184] = {};
    size_t colon = console.find(':');
    std::string user = console.substr(0, colon), password = colon == std::string::npos ? "" : console.substr(colon + 1);
    std::memcpy(block, user.data(), std::min<size_t>(user.size(), 63));
    std::memcpy(block + 64, password.data(), std::min<size_t>(password.size(), 63));
    unsigned long n = client.NETCommand(3001, block, sizeof block, 536);
    uint32_t result = 0xFFFFFFFF;
    if (n >= 4) std::memcpy(&result, client.GetRecv(), 4);
    std::printf("logon result %u\n", result);
    uint32_t echo = 5;
    std::printf("status bytes %lu\n", client.NETCommand(3020, &echo, sizeof echo, 4));
    client.NETShutdown();
    return result == 0 ? 0 : 4;
  }
  std::string body(static_cast<size_t>(size), '\0');
  for (long i = 0; i < size; ++i) body[i] = compressible ? "abcdefgh"[i % 8] : static_cast<char>((i * 2654435761u) >> 13);
  auto start = std::chrono::steady_clock::now();
  long done = 0;
  for (long i = 0; seconds > 0 ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds
                               : i < count;
       ++i) {
    unsigned long n = client.NETCommand(1, body.data(), body.size(), 4096);
    if (n != body.size() || std::memcmp(client.GetRecv(), body.data(), n) != 0 || client.GetRecv()[n] != 0 ||
        (n < 4096 && client.GetRecv()[4095] != 0)) {
      std::printf("command failed at %ld\n", i);
      return 3;
    }
    ++done;
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("commands ok %ld\n", done);
  if (seconds > 0) std::printf("rate %.0f\n", done / elapsed);
  client.NETShutdown();
  std::printf("wsdl after close %d\n", WsdlFiles());
  return 0;
}
