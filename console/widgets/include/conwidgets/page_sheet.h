// A modal dialog of several pages of one object behind a bar of page icons
// (folder 0 "setting", folder 1 "count"); OK closes only when every page
// accepts its input.
#pragma once
#include <QDialog>
#include <QIcon>
#include <cstdint>
#include <vector>

#include "shellcore/sheet_rules.h"

class CFlatButton;
class CMyPage;
class CSrvConnect;
class QListWidget;
class QTabBar;
class QToolBox;
class QTimer;

class CPageSheetDlg : public QDialog {
 public:
  CPageSheetDlg(CSrvConnect* connection, const QString& title, const QIcon& icon, uint32_t ownerWord, int width,
                int height, QWidget* parent = nullptr);

  // Before the sheet is shown; a 17th page is ignored (false).
  bool AddPage(const QString& name, CMyPage* page, const QIcon& icon, int folder);
  void SelectPage(int index);
  void ShowPage(CMyPage* page);
  CMyPage* GetPage(int index) const;
  int CurrentIndex() const { return current_; }
  int PageCount() const { return static_cast<int>(entries_.size()); }
  QString TabText() const;
  // A click on item of the bar's open folder.
  void ClickBarItem(int folder, int item);
  QToolBox* Bar() const { return bar_; }
  CFlatButton* OkButton() const { return ok_; }
  CFlatButton* CancelButton() const { return cancel_; }

  // Every page's SaveData in order; the first refusal stays on its page.
  // Then ConfirmSheet decides whether the sheet closes.
  void accept() override;
  // Shows the page at index, the field its page focused keeping the focus.
  void StayOnPage(int index);

 protected:
  // After every page accepted: false keeps the sheet open with its input.
  virtual bool ConfirmSheet() { return true; }
  void resizeEvent(QResizeEvent* e) override;

 private:
  struct Entry {
    QString name;
    QIcon icon;
    int folder;
    CMyPage* page;
  };
  QRect PageRect() const;
  std::vector<Entry> entries_;
  QString title_;
  CSrvConnect* connection_;
  uint32_t ownerWord_;
  int firstFolderCount_ = 0;
  int current_ = -1;
  QToolBox* bar_;
  QListWidget* folders_[2] = {nullptr, nullptr};
  QTabBar* tab_;
  QWidget* area_;
  CFlatButton* ok_;
  CFlatButton* cancel_;
  QTimer* refresh_;
};
