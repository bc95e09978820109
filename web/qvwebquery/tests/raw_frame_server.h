// A plain frame server on a loopback port for the relay's tests: per connection it
// reads whole frames (header, then exactly the body the header announces) and
// answers each with a raw echo of the body. It keeps no token rule, so callers on
// one session may race for it; a frame that arrives torn or interleaved shows up
// as a body that fails its own check. Echoes can be held back until released,
// to keep a call inside its exchange.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "qvnetctrl/frame.h"

class RawFrameServer {
 public:
  // check(body) decides whether a body arrived whole; null accepts every body.
  explicit RawFrameServer(bool (*check)(const std::string&) = nullptr) : check_(check) {
    listener_ = qvplat::TcpListen(0, 64).fd;
    port_ = qvplat::LocalPort(listener_.Get());
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~RawFrameServer() {
    stop_ = true;
    Release();
    qvplat::ShutdownBoth(listener_.Get());
    acceptor_.join();
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (int fd : open_) qvplat::ShutdownBoth(fd);
    }
    for (auto& t : workers_) t.join();
  }
  RawFrameServer(const RawFrameServer&) = delete;
  RawFrameServer& operator=(const RawFrameServer&) = delete;

  uint16_t Port() const { return port_; }
  void Hold() {
    std::lock_guard<std::mutex> hold(lock_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Frames received and held back right now.
  int Waiting() const { return waiting_.load(); }
  int Frames() const { return frames_.load(); }
  int BadFrames() const { return bad_.load(); }

 private:
  void AcceptLoop() {
    while (!stop_) {
      qvplat::UniqueFd fd = qvplat::Accept(listener_.Get(), 200, nullptr);
      if (!fd.Valid()) continue;
      std::lock_guard<std::mutex> hold(lock_);
      open_.push_back(fd.Get());
      workers_.emplace_back([this, raw = fd.Release()] { Serve(qvplat::UniqueFd(raw)); });
    }
  }

  void Serve(qvplat::UniqueFd fd) {
    for (;;) {
      tagNetHeader h;
      if (!qvplat::RecvAll(fd.Get(), &h, sizeof(h))) break;
      uint32_t n = h.compressedLength ? h.compressedLength : h.rawLength;
      if (n > (64u << 20)) break;
      std::string body(n, '\0');
      if (n && !qvplat::RecvAll(fd.Get(), body.data(), n)) break;
      if (h.command == 2040) {
        // The relay names its client first: taken at once, as the daemon does, and not counted.
        struct {
          tagNetHeader header;
          uint32_t code;
        } taken{{0, 2040, 4, 0}, 0};
        if (!qvplat::SendAll(fd.Get(), &taken, sizeof taken)) break;
        continue;
      }
      ++frames_;
      if (check_ && !check_(body)) ++bad_;
      {
        std::unique_lock<std::mutex> hold(lock_);
        ++waiting_;
        cv_.wait(hold, [&] { return !held_; });
        --waiting_;
      }
      tagNetHeader reply{h.token + 1, h.command, n, 0};
      std::string frame(reinterpret_cast<const char*>(&reply), sizeof(reply));
      frame += body;
      if (!qvplat::SendAll(fd.Get(), frame.data(), frame.size())) break;
    }
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = open_.begin(); it != open_.end(); ++it)
      if (*it == fd.Get()) {
        open_.erase(it);
        break;
      }
  }

  bool (*check_)(const std::string&);
  qvplat::UniqueFd listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::condition_variable cv_;
  bool held_ = false;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
  std::atomic<int> waiting_{0}, frames_{0}, bad_{0};
};
