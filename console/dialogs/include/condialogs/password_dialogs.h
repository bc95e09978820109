// The two password dialogs: CDlgNewPassword asks for a new password twice
// before an account's password is changed; CDlgRandPassword proposes a random
// one from the character classes the operator checks, remembering length and
// classes in the console configuration. Neither talks to the daemon.
// User-interface thread only.
#pragma once
#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QSpinBox;
class CFlatButton;
class CConsoleConfig;

class CDlgNewPassword : public QDialog {
 public:
  explicit CDlgNewPassword(QWidget* parent = nullptr);
  // Set before exec(): the account shown in the title (cut to 63 GBK bytes).
  QString name;
  // After OK: the new password, which always has a GBK form.
  QString password;
  QString confirm;
  int exec() override;
  void accept() override;
  QLineEdit* PasswordEdit() const { return edits_[0]; }
  QLineEdit* ConfirmEdit() const { return edits_[1]; }

 private:
  QLineEdit* edits_[2];
};

class CDlgRandPassword : public QDialog {
 public:
  // Length and classes come from config, which OK writes back (file included).
  explicit CDlgRandPassword(CConsoleConfig* config, QWidget* parent = nullptr);
  // After OK: what the password edit holds (the operator may have changed it).
  QString password;
  int exec() override;
  void accept() override;
  // Reads the controls and draws a new password; false (text kept) when the
  // length is outside 1 to 32.
  bool Generate();
  QLineEdit* PasswordEdit() const { return edit_; }
  QSpinBox* LengthSpin() const { return length_; }
  QCheckBox* ClassBox(int bit) const;  // bit 0x01 lower, 0x02 upper, 0x04 digits, 0x08 symbols
  CFlatButton* CreateButton() const { return create_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  CConsoleConfig* config_;
  QLineEdit* edit_;
  QSpinBox* length_;
  QCheckBox* boxes_[4];  // lower, upper, digits, symbols
  CFlatButton* create_;
};

// A generated password from the random-password dialog, whose choices config
// keeps; true on OK.
bool AskRandomPassword(QWidget* parent, CConsoleConfig& config, QString* password);
