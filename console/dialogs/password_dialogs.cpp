/*
 * Implements the two password dialogs. CDlgNewPassword preloads its two masked edits from the
 * public fields and lets CDlgNewPasswordForm decide on OK whether they are accepted.
 * CDlgRandPassword takes its length and class bits from the configuration when it is built, draws
 * a password at exec and again on Create or Enter, and on OK validates, writes the choices back
 * and saves the whole configuration.
 */
#include "condialogs/password_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QVBoxLayout>

#include "concore/console_config.h"
#include "conforms/password_forms.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/res_icons.h"
#include "dialog_kit.h"

using namespace dlgkit;

CDlgNewPassword::CDlgNewPassword(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("NEW PASSWORD"));
  auto* grid = new QGridLayout;
  QLabel* labels[2] = {Label("new password:", this), Label("confirm:", this)};
  for (int i = 0; i < 2; ++i) {
    edits_[i] = new QLineEdit(this);
    edits_[i]->setEchoMode(QLineEdit::Password);
    grid->addWidget(labels[i], i, 0);
    grid->addWidget(edits_[i], i, 1);
  }
  CFlatButton *ok, *cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(OkCancelRow(this, &ok, &cancel));
  SetDialogControls(this, {edits_[0], labels[0], edits_[1], labels[1], {ok, kLangIdOk}, {cancel, kLangIdCancel}});
}

// The title is built after ApplyDialog, so the form combines the account name with the title that
// ApplyDialog leaves.
int CDlgNewPassword::exec() {
  edits_[0]->setText(password);
  edits_[1]->setText(confirm);
  ApplyDialog(this, "dlg_newpasswd", 189);
  CDlgNewPasswordForm f;
  f.name = Utf8(name);
  setWindowTitle(Utf8(f.Title(Utf8(windowTitle()))));
  return QDialog::exec();
}

// Validate returns 0 when the passwords are accepted; otherwise it names the edit to focus. The
// warning keeps the mismatch text unless the new password itself cannot be stored. The public
// fields change only on success.
void CDlgNewPassword::accept() {
  const CDlgNewPasswordForm f{Utf8(name), Utf8(edits_[0]->text()), Utf8(edits_[1]->text())};
  if (const int focus = f.Validate()) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("ERROR"),
                    LangText("dlg_newpasswd", "prompt", QStringLiteral("The two passwords differ")),
                    QMessageBox::Ok, this);
    if (focus == kNewPasswordEdit)
      box.setText(LangText("dlg_newpasswd", "nogbk", QStringLiteral("The password has characters that cannot be stored")));
    box.exec();
    (focus == kConfirmPasswordEdit ? edits_[1] : edits_[0])->setFocus();
    return;
  }
  password = edits_[0]->text();
  confirm = edits_[1]->text();
  QDialog::accept();
}

CDlgRandPassword::CDlgRandPassword(CConsoleConfig* config, QWidget* parent) : QDialog(parent), config_(config) {
  setWindowTitle(QStringLiteral("random password"));
  auto* grid = new QGridLayout;
  QLabel* passwordLabel = Label("password:", this);
  edit_ = new QLineEdit(this);
  QLabel* lengthLabel = Label("length:", this);
  length_ = NumberSpin(this, 1, 32);
  const char* names[4] = {"lowercase", "uppercase", "numeric", "print letter"};
  for (int i = 0; i < 4; ++i) boxes_[i] = new QCheckBox(QString::fromUtf8(names[i]), this);
  create_ = new CFlatButton(this);
  create_->setText(QStringLiteral("&Create"));
  create_->SetIcon(LoadResIcon(189), QIcon());
  grid->addWidget(passwordLabel, 0, 0);
  grid->addWidget(edit_, 0, 1, 1, 3);
  grid->addWidget(lengthLabel, 1, 0);
  grid->addWidget(length_, 1, 1);
  grid->addWidget(create_, 1, 3);
  // Two class boxes per row, in columns 0 and 2: box 3 (symbols) lands at row 3, column 2.
  for (int i = 0; i < 4; ++i) grid->addWidget(boxes_[i], 2 + i / 2, i % 2 * 2);
  CFlatButton *ok, *cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(OkCancelRow(this, &ok, &cancel));
  SetDialogControls(this, {edit_, passwordLabel, length_, lengthLabel, boxes_[0], boxes_[1], boxes_[2], boxes_[3],
                           create_, {ok, kLangIdOk}, {cancel, kLangIdCancel}});
  connect(create_, &QToolButton::clicked, this, [this] { Generate(); });
  const CDlgRandPasswordForm f = CDlgRandPasswordForm::FromConfig(*config_);
  length_->setValue(f.length);
  // Bit i checks box i: options 0x05 checks lowercase and digits.
  for (int i = 0; i < 4; ++i) boxes_[i]->setChecked(f.options & (1u << i));
}

// Only the single bits 1, 2, 4 and 8 map to a box; combined or other values such as 0x03 give
// nullptr.
QCheckBox* CDlgRandPassword::ClassBox(int bit) const {
  for (int i = 0; i < 4; ++i)
    if (bit == (1 << i)) return boxes_[i];
  return nullptr;
}

namespace {

// options starts at 0 so that unchecked classes are cleared rather than carried over.
CDlgRandPasswordForm ReadForm(const QSpinBox* length, QCheckBox* const (&boxes)[4], const QLineEdit* edit) {
  CDlgRandPasswordForm f;
  f.length = length->value();
  f.options = 0;
  for (int i = 0; i < 4; ++i)
    if (boxes[i]->isChecked()) f.options |= 1u << i;
  f.password = Utf8(edit->text());
  return f;
}

}  // namespace

// When the form refuses to generate, the edit keeps its current text.
bool CDlgRandPassword::Generate() {
  CDlgRandPasswordForm f = ReadForm(length_, boxes_, edit_);
  if (!f.Generate()) return false;
  edit_->setText(Utf8(f.password));
  return true;
}

bool AskRandomPassword(QWidget* parent, CConsoleConfig& config, QString* password) {
  CDlgRandPassword dlg(&config, parent);
  if (dlg.exec() != QDialog::Accepted) return false;
  *password = dlg.password;
  return true;
}

// Draws a password before the dialog appears so it opens with a proposal; a refused draw leaves
// the edit as it is.
int CDlgRandPassword::exec() {
  ApplyDialog(this, "dlg_randpasswd", 189);
  Generate();
  return QDialog::exec();
}

// Other keys, Escape included, keep QDialog's handling.
void CDlgRandPassword::keyPressEvent(QKeyEvent* e) {
  // Create is the default button: Enter draws again instead of closing.
  if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      Generate();
      return;
    }
  }
  QDialog::keyPressEvent(e);
}

// The configuration is written and saved before the password is taken. The password is whatever
// the edit holds, including any changes the operator made by hand.
void CDlgRandPassword::accept() {
  const CDlgRandPasswordForm f = ReadForm(length_, boxes_, edit_);
  if (const int focus = f.Validate()) {
    (focus == kRandLengthEdit ? static_cast<QWidget*>(length_) : edit_)->setFocus();
    return;
  }
  f.ToConfig(config_);
  config_->SaveAll();
  password = edit_->text();
  QDialog::accept();
}
