// The base of every console page: its connection and node words, the refresh
// throttle, the language texts, saving with validation, emphasised controls,
// and the focus it gives back when shown again.
#pragma once
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "shellcore/page_refresh.h"

class CSrvConnect;

class CMyPage : public QWidget {
 public:
  explicit CMyPage(QWidget* parent = nullptr);

  virtual void SetLangText() {}
  // Called once a second for the visible page; polls ask SkipRefresh first.
  virtual void RefreshData() {}
  // The Refresh button: the next refresh always runs.
  virtual void ResetAndRefresh();
  // 1 accepts, 0 refuses (the page says why and focuses the field).
  virtual int SaveData() { return 1; }

  bool SkipRefresh(uint32_t key, uint32_t interval);
  void SetConnection(CSrvConnect* connection) { connection_ = connection; }
  CSrvConnect* Connection() const { return connection_; }
  void SetNodeWord(int index, uint32_t value) { nodes_[index] = value; }
  uint32_t NodeWord(int index) const { return nodes_[index]; }
  // The owner's focus notices: a page that is not active never refreshes.
  void SetActive(bool active) { active_ = active; }
  bool IsActive() const { return active_; }
  // Up to 8 controls drawn in blue.
  void SetEmphasisControls(std::initializer_list<QWidget*> controls);
  void EnableControls(bool enable, std::initializer_list<QWidget*> controls);
  // The control that gets the focus when the page is shown next.
  void KeepFocus(QWidget* control) { focus_ = control; }
  // Where Escape goes (the parent when none).
  void SetOwner(QWidget* owner) { owner_ = owner; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void GiveFocusBack();
  CSrvConnect* connection_ = nullptr;
  std::array<uint32_t, 3> nodes_{};
  bool active_ = false;
  PageRefreshGate gate_;
  QPointer<QWidget> focus_;
  QPointer<QWidget> owner_;
};
