#include "qvftpclt/ftp_client.h"

void IQVFTPClient::release(tagListInfo*& list) {
  while (list != nullptr) {
    tagListInfo* next = list->next;
    delete list;
    list = next;
  }
}

namespace {

class CQVFTPClient final : public IQVFTPClient {
 public:
  int connect(tagNetConnInfo*) override { return 0; }
  int logon(char* error) override { if (error) error[0] = 0; return 0; }
  int list(const char*, tagListInfo*& out) override { out = nullptr; return 0; }
  int download(const char*, const char*) override { return 0; }
  int upload(const char*, const char*, int64_t) override { return 0; }
  int mkdir(const char*) override { return 0; }
  int remove(const char*) override { return 0; }
  int rmdir(const char*) override { return 0; }
  void shutdown() override {}
  void AbortSockets() override {}
  const char* LastError() const override { return ""; }
};

}  // namespace

std::unique_ptr<IQVFTPClient> QVFTPCreateClient() { return std::make_unique<CQVFTPClient>(); }
