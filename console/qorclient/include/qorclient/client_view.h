// The transfer-client console's page view: the eleven pages of the page
// table, one of them on screen. Showing a page connects first (through the
// frame); a page the logon's rights do not allow stays inactive, sends
// nothing and gives way to the "denied" text. Once a second the page on
// screen refreshes and the status bar gets its list's count.
// Threads: the user-interface thread only.
#pragma once
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

#include "qorclient/client_pages.h"

class AccountSheets;
class CMyPage;
class CSrvConnect;
class QLabel;
class QTimer;

namespace qorclient {

class CMainView : public QWidget {
 public:
  // sheets: what the account pages open (outliving the view).
  explicit CMainView(AccountSheets& sheets, QWidget* parent = nullptr);
  ~CMainView() override;

  // Run before every page is shown: the frame's connect.
  void SetConnector(std::function<void()> connect) { connect_ = std::move(connect); }
  // Where the list count goes once a second.
  void SetCountSink(std::function<void(int64_t)> sink) { countSink_ = std::move(sink); }

  // Creates the pages with their kinds and gives each the connection.
  void InitialUpdate(CSrvConnect* connection, uint32_t accountId);
  // Every page gets the connection (or none).
  void SetConnection(CSrvConnect* connection, uint32_t accountId);
  // False for an index past the last page and for the page on screen.
  bool ShowPage(int index);
  // The one-second work: refresh the page on screen, report its count.
  void Tick();
  void RefreshTexts();

  int ShownIndex() const { return shown_; }
  CMyPage* Page(int index) const { return pages_[static_cast<size_t>(index)]; }
  // True while the page on screen is outside the logon's rights.
  bool ShowsDenied() const;
  QLabel* DeniedText() const { return denied_; }
  QTimer* Timer() const { return timer_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  // Refreshes the page on screen, or shows "denied" in its place.
  void RefreshShown();
  QRect PageRect() const;
  AccountSheets& sheets_;
  std::array<CMyPage*, kClientPages> pages_{};
  QLabel* denied_;
  QTimer* timer_;
  int shown_ = -1;
  std::function<void()> connect_;
  std::function<void(int64_t)> countSink_;
};

}  // namespace qorclient
