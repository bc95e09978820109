// The relay's HTTP host in process under concurrency: many INETClients with the
// SOAP flag and parallel HTTP calls (libcurl) -> WebQueryHost -> relay -> a real
// frame server, and a stop while a call waits. The single-client, WSDL and fault
// cases run end to end with real clients in webquery_e2e_test.py.
#include "http_host.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/install_path.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/frame.h"
#include "qvnetctrl/net_client.h"
#include "qvnetctrl/pool_service.h"
#include "qvnetctrl/soap_envelope.h"
#include "raw_frame_server.h"
#include "temp_folder.h"
#include "test_pool.h"

namespace {

// The status stays 0 when the transfer fails, so no answer at all can be told from an HTTP error.
struct HttpAnswer {
  long status = 0;
  std::string body;
};

// Returning the full count tells libcurl every byte was taken; any other value would abort the
// transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// A null post makes a GET; otherwise the call POSTs the bytes of post.
HttpAnswer Http(const std::string& url, const std::string* post) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // An empty proxy keeps proxy settings from the environment out of these local calls.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  // No signals, so the timeout works from the many threads the tests run.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=\"UTF-8\"");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (post) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->data());
    // With the size given, the body is sent whole rather than measured up to its first zero byte.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post->size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  // The status is read only when the transfer completed.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

// The raw bytes of a tagNetHeader holding the token, 1, the body size and 0, in this machine's
// layout, followed by the body.
std::string Frame(uint32_t token, const std::string& body) {
  tagNetHeader h{token, 1, static_cast<uint32_t>(body.size()), 0};
  return std::string(reinterpret_cast<const char*>(&h), sizeof(h)) + body;
}

class HostTest : public ::testing::Test {
 protected:
  // libcurl's global setup runs once, before any test thread uses it.
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  void SetUp() override {
    setenv("QORSYS_HOME", home_.Path().c_str(), 1);
    qvplat::ResetInstallFolder();
    pool_.factory = [] { return static_cast<ISRVCtrl*>(new EchoSession); };
    char err[128] = {};
    // 0 means no port could be taken, with the reason in err.
    daemonPort_ = StartOnFreePort(&pool_, err);
    ASSERT_NE(daemonPort_, 0) << err;
  }
  void TearDown() override { pool_.Destory(); }

  // A relay to the given daemon port, served on a free port.
  void StartHost(uint16_t daemonPort) {
    RelayConfig config;
    config.access = 1;
    config.port = daemonPort;
    RelayOptions options;
    options.sweepPeriodMs = 60000;
    relay_ = std::make_unique<CQVWebRelay>(config, options);
    host_ = std::make_unique<WebQueryHost>(*relay_);
    std::string why;
    // Port 0 takes any free port; the URL is built from the port actually bound.
    ASSERT_TRUE(host_->Start("127.0.0.1", 0, &why)) << why;
    url_ = "http://127.0.0.1:" + std::to_string(host_->Port()) + kWebQueryPath;
  }

  // One SOAP call by hand; the decoded result, or "" on any failure.
  std::string SoapCall(const std::string& argument) {
    std::string envelope = SoapBuildQuery(argument), result, error;
    HttpAnswer answer = Http(url_, &envelope);
    // A status other than 200 or an unparsable answer yields "", which the tests' size checks
    // count as a failure.
    if (answer.status != 200 || !SoapParseAnswer(answer.body.data(), answer.body.size(), &result, &error)) return "";
    return result;
  }

  tagNetConnInfo SoapInfo() {
    tagNetConnInfo info{};
    // Each client speaks SOAP straight to this host with no proxy.
    info.flags = QV_CONN_SOAP | QV_PROXY_NONE;
    qvm::SetField(info.soapHost, "127.0.0.1");
    info.soapPort = host_->Port();
    info.sendTimeout = info.recvTimeout = 60;
    return info;
  }

  TempFolder home_;
  IPoolService pool_;
  uint16_t daemonPort_ = 0;
  std::unique_ptr<CQVWebRelay> relay_;
  std::unique_ptr<WebQueryHost> host_;
  std::string url_;
};

// 6 threads each open their own client and make 30 calls, 180 in all. Each reply must echo its own
// body, so a reply that reached another session would show. After all the clients end, the relay
// holds no session.
TEST_F(HostTest, ManyClientsAtOnceEachKeepTheirOwnSession) {
  StartHost(daemonPort_);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      tagNetConnInfo info = SoapInfo();
      INETClient client(&info);
      char err[512] = {};
      if (!client.NETConnect(home_.Path().c_str(), err)) {
        ++failures;
        return;
      }
      for (int i = 0; i < 30; ++i) {
        std::string body = "client " + std::to_string(t) + " call " + std::to_string(i);
        if (client.NETCommand(1, body.data(), body.size(), 0) != body.size() ||
            std::string(client.GetRecv(), body.size()) != body)
          ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(relay_->SessionCount(), 0u);
}

TEST_F(HostTest, ParallelHttpCallsOnOneSessionStayWhole) {
  RawFrameServer server;
  StartHost(server.Port());
  // A call of 8 zero bytes comes first; the first 8 bytes of its result go before every later call
  // as the session id.
  std::string id = SoapCall(std::string(8, '\0')).substr(0, 8);
  ASSERT_EQ(id.size(), 8u);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Bodies grow from 1000 to 73000 bytes (i=24), and each thread uses its own letter, so
        // data mixed between parallel calls would show.
        std::string body(1000 + 3000 * i, static_cast<char>('a' + t));
        std::string reply = SoapCall(id + Frame(i, body));
        // A reply is 16 bytes followed by the echoed body.
        if (reply.size() != 16 + body.size() || reply.substr(16) != body) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // 4 threads of 25 calls reach the frame server as 100 frames.
  EXPECT_EQ(server.Frames(), 100);
}

TEST_F(HostTest, StoppingWithACallWaitingOnTheDaemonEndsPromptly) {
  RawFrameServer server;
  StartHost(server.Port());
  std::string id = SoapCall(std::string(8, '\0')).substr(0, 8);
  // The server keeps the next frame unanswered, so the call below blocks in the relay.
  server.Hold();
  std::string reply = "unset";
  std::thread call([&] { reply = SoapCall(id + Frame(0, "held")); });
  // Polls up to 500 times at 10 ms, 5 seconds in all, for the held frame to arrive.
  for (int i = 0; i < 500 && server.Waiting() == 0; ++i) qvplat::SleepMs(10);
  ASSERT_EQ(server.Waiting(), 1);
  host_->Stop();
  call.join();
  // The call ends at once: with the closed answer, or without one when the server's
  // own stop closes the connection before the answer is out.
  EXPECT_TRUE(reply.empty() || reply == std::string(16, '\0')) << reply.size();
  // Released only after the check, so the reply cannot have come from the server's answer.
  server.Release();
}

}  // namespace
