// CAboutDlg: the version (3.02 and the build number of the installed update
// packages), and a branded edition's title, icon, address and links.
#pragma once
#include <QDialog>

class CConsoleApp;
class QLabel;

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(CConsoleApp& app, QWidget* parent = nullptr);
  QString VersionText() const;
  QString AddressText() const;
  QString MailLink() const;
  QString WebLink() const;
  bool HasIcon() const;

 private:
  QLabel* icon_;
  QLabel* version_;
  QLabel* address_;
  QLabel* web_;
  QLabel* mail_;
};
