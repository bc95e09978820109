// The process-wide network progress display: none until a window registers
// (the Qt window implements NetProgressView); without one every command runs
// without a progress display. Users take the progress lock around show-and-text
// and around hide; a connection takes it inside its own lock, never the other
// way round. User-interface thread only.
#pragma once
#include <mutex>
#include <string>

class NetProgressView {
 public:
  virtual ~NetProgressView() = default;
  // Lower line: the operation's text; upper line: the detail (UTF-8 both).
  virtual void SetLines(const std::string& operation, const std::string& detail) = 0;
  // Centred, raised without taking the focus, drawn at once.
  virtual void ShowCentred() = 0;
  virtual void Hide() = 0;
};

class CDlgNetProgress {
 public:
  // The registered view, or null.
  static NetProgressView* Instance();
  static void Register(NetProgressView* view);  // null unregisters
  static std::recursive_mutex& Lock();

  // The lower line becomes the "netio_msg" text of key (empty when absent),
  // the upper line the detail (GBK in, UTF-8 to the view).
  static void SetText(const char* key, const std::string& detail);
  // Text, then show, under the progress lock; nothing without a view.
  static void Show(const char* key, const std::string& detail);
  static void HideIt();
};
