/*
 * Keeps one SOAP session with a relay over libcurl, with Open, Exchange and Close to be called in
 * that order. Open writes a WSDL file naming the relay, configures curl and any proxy, then makes
 * a first call with eight zero bytes to get an 8-byte session id. Exchange sends that id plus a
 * header and body, and splits the answer into the returned header and reply_. Close sends the id
 * alone to end the session, frees curl and deletes the WSDL file. Every request goes through Call,
 * which wraps the bytes in an envelope and unwraps the answer.
 */
#include "qvnetctrl/soap_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/files.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/soap_envelope.h"

#ifndef QVNET_WSDL_PREFIX
#define QVNET_WSDL_PREFIX "qv"
#endif

namespace {

constexpr size_t kErrText = 512;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Answer {
  std::string body;
  size_t limit;
};

// Returning less than curl passed makes curl_easy_perform fail with a write error, so an oversized
// answer ends as a failed Call.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<Answer*>(user);
  size_t n = size * count;
  if (answer->body.size() + n > answer->limit) return 0;  // refuse answers no frame could need
  answer->body.append(data, n);
  return n;
}

std::mutex g_nameLock;
int g_nameHour = -1;
int g_nameCounter = 0;

}  // namespace

const char* INETSoap::FilePrefix() { return QVNET_WSDL_PREFIX; }

// The counter restarts whenever the hour differs from the previous call and keeps four digits. For
// example, the third call on day 5 at hour 14 gives "qv05140003" with the default prefix.
std::string INETSoap::NextFileName(int mday, int hour) {
  int counter;
  {
    std::lock_guard<std::mutex> hold(g_nameLock);
    if (hour != g_nameHour) {
      g_nameHour = hour;
      g_nameCounter = 0;
    }
    counter = ++g_nameCounter;
  }
  char name[64];
  std::snprintf(name, sizeof(name), "%s%02d%02d%04d", FilePrefix(), mday, hour, counter % 10000);
  return name;
}

INETSoap::INETSoap() = default;

INETSoap::~INETSoap() { Close(); }

// errText, if given, must hold kErrText (512) bytes. Every failure also runs Close, so no handle
// or WSDL file is left behind.
bool INETSoap::Open(const char* dir, const tagNetConnInfo& info, char* errText) {
  Close();
  auto fail = [&](const std::string& text) {
    if (errText) std::snprintf(errText, kErrText, "%s", text.c_str());
    Close();
    return false;
  };
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // dir is joined without a separator, so it must already end with one.
  std::string folder = std::string(dir ? dir : "") + "wsdl";
  qvplat::MakeFolder(folder.c_str(), 0755);
  wsdlPath_ = folder + "/" + NextFileName(local.tm_mday, local.tm_hour) + ".WSDL";
  std::string host = qvm::GetField(info.soapHost);
  std::string wsdl = SoapWsdlText(host, info.soapPort);
  int fd = qvplat::OpenFile(wsdlPath_.c_str(), qvplat::OpenMode::kReadWriteTrunc);
  bool written = fd >= 0 && qvplat::WriteFile(fd, wsdl.data(), wsdl.size());
  if (fd >= 0) qvplat::CloseFile(fd);
  if (!written) return fail("CreateFile:" + wsdlPath_);

  InitCurlOnce();
  CURL* curl = curl_easy_init();
  if (!curl) return fail("SOAP MSSoapInit : 80004005");
  curl_ = curl;
  url_ = "http://" + host + ":" + std::to_string(info.soapPort) + "/qorsystem/webquery.WSDL";
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(info.recvTimeout) * 1000L);
  // The proxy is set up only when flags exceed 31. Otherwise the empty proxy string stops curl
  // from using one taken from the environment.
  if (info.flags > 31) {
    // The proxy kind chooses how curl speaks to it: SOCKS stays SOCKS on this path too.
    long type = (info.flags & QV_PROXY_SOCKS5) ? CURLPROXY_SOCKS5
                : (info.flags & QV_PROXY_SOCKS4) ? CURLPROXY_SOCKS4
                                                  : CURLPROXY_HTTP;
    std::string proxy = qvm::GetField(info.proxyHost) + ":" + std::to_string(info.proxyPort & 0xFFFF);
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, type);
    std::string user = qvm::GetField(info.proxyUser);
    if (!user.empty()) {
      std::string password = qvm::GetField(info.proxyPassword);
      curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, user.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, password.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
  } else {
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // never a proxy from the environment
  }

  std::string result, error;
  // The first call carries eight zero bytes. The session id must be exactly eight bytes followed
  // by a NUL, inside an answer of 16 to 250 bytes.
  if (!Call(std::string(8, '\0'), &result, &error)) return fail(error);
  size_t idLength = ::strnlen(result.data(), result.size());
  if (result.size() < 16 || result.size() > 250 || idLength != 8) return fail("Invoke[80004005]:bad session id");
  session_ = result.substr(0, 8);
  return true;
}

bool INETSoap::Call(const std::string& argument, std::string* result, std::string* error) {
  CURL* curl = static_cast<CURL*>(curl_);
  std::string envelope = SoapBuildQuery(argument);
  // Allows for base64 growth of the largest frame plus 64 KiB for markup. For example, a
  // 3,000,000-byte frame gives a limit of 4,065,536.
  Answer answer{"", static_cast<size_t>(NETMaxFrameBytes()) / 3 * 4 + (1u << 16)};
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: text/xml; charset=\"UTF-8\"");
  headers = curl_slist_append(headers, ("SOAPAction: \"" + SoapQueryAction() + "\"").c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  // The header list was just freed, so curl must not keep a pointer to it for the next call.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  char text[kErrText];
  if (rc != CURLE_OK) {
    std::snprintf(text, sizeof(text), "Invoke[%08X]:%s", static_cast<unsigned>(rc), curl_easy_strerror(rc));
    *error = text;
    return false;
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  std::string why;
  // A parse failure supplies its own reason. A good parse with a non-200 status leaves why empty,
  // so the status becomes the message.
  if (!SoapParseAnswer(answer.body.data(), answer.body.size(), result, &why) || status != 200) {
    if (why.empty()) why = "HTTP status " + std::to_string(status);
    std::snprintf(text, sizeof(text), "Invoke[%08X]:%s", static_cast<unsigned>(status), why.c_str());
    *error = text;
    return false;
  }
  return true;
}

// Returns the reply length and overwrites *header with the relay's header, or returns 0 on any
// failure. An answer no longer than a header counts as a failure.
unsigned long INETSoap::Exchange(const void* body, unsigned long length, tagNetHeader* header) {
  reply_.clear();
  if (!curl_ || session_.size() != 8) return 0;
  // The header always goes along: the id alone would end the session.
  std::string argument = session_;
  argument.append(reinterpret_cast<const char*>(header), sizeof(*header));
  if (length) argument.append(static_cast<const char*>(body), length);
  std::string result, error;
  if (!Call(argument, &result, &error) || result.size() <= sizeof(tagNetHeader)) return 0;
  std::memcpy(header, result.data(), sizeof(*header));
  reply_ = result.substr(sizeof(*header));
  return reply_.size();
}

void INETSoap::Close() {
  // The session id must be sent before curl is cleaned up, because Call needs the handle.
  if (curl_ && session_.size() == 8) {
    std::string result, error;
    Call(session_, &result, &error);  // the relay's answer to a close does not matter
  }
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
  curl_ = nullptr;
  session_.clear();
  reply_.clear();
  if (!wsdlPath_.empty()) qvplat::RemoveFile(wsdlPath_.c_str());
  wsdlPath_.clear();
}
