/*
 * Two settings pages that edit one tagNetConnInfo record. CPGNetcfg chooses a transport and its
 * address, sets the proxy and edits the timeouts. CPGConncfg holds the script name, account and
 * password, and can run a login test. Each constructor builds a grid, fills the fields from a form
 * loaded out of the record, and applies language text. SaveData converts every edit to GBK,
 * refuses bad input by putting the focus on the field, writes through the matching Save function,
 * and returns 1 on success or 0 otherwise.
 */
#include "conwidgets/netcfg_pages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

#include "concore/lang_table.h"
#include "concore/srv_connect.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/gbk_edit.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/message_boxes.h"
#include "conwidgets/page_sheet.h"
#include "conwidgets/res_icons.h"
#include "conwidgets/timeout_dialog.h"

// The record pointer is kept: SaveData and OnTimeout write through it later.
CPGNetcfg::CPGNetcfg(tagNetConnInfo* record, bool localPathAllowed, QWidget* parent)
    : CMyPage(parent), record_(record), localPathAllowed_(localPathAllowed) {
  auto* grid = new QGridLayout(this);
  // The index order 0 to 3 is shared by transport_, address_ and the form's transport field.
  const char* transports[4] = {"socket connect", "soap connect", "pipe connect", "local path"};
  LangControls controls;
  for (int i = 0; i < 4; ++i) {
    transport_[i] = new QRadioButton(QString::fromLatin1(transports[i]), this);
    address_[i] = new QLineEdit(this);
    grid->addWidget(transport_[i], i, 0);
    grid->addWidget(address_[i], i, 1);
    controls.insert(controls.end(), {transport_[i], address_[i]});
    // Each click on a transport enables only that transport's address edit.
    connect(transport_[i], &QRadioButton::clicked, this, [this] { EnableAddress(); });
  }
  // This limit counts characters. Only the host part has a byte limit, and SaveData checks it; the
  // soap address edit has no limit.
  address_[0]->setMaxLength(200);
  // Edits that fill a record field whole: the field's bytes before its zero.
  address_[2]->setMaxLength(sizeof record_->pipeName - 1);
  address_[3]->setMaxLength(sizeof record_->localPath - 1);
  proxyKind_ = new QComboBox(this);
  proxyKind_->addItems({QStringLiteral("proxy not used"), QStringLiteral("web proxy (CONNECT)"),
                        QStringLiteral("sock5 proxy"), QStringLiteral("sock4 proxy")});
  proxyAddress_ = new QLineEdit(this);
  proxyUser_ = new QLineEdit(this);
  proxyPassword_ = new QLineEdit(this);
  proxyPassword_->setEchoMode(QLineEdit::Password);
  // Field size minus one leaves room for the terminating zero.
  proxyUser_->setMaxLength(sizeof record_->proxyUser - 1);
  proxyPassword_->setMaxLength(sizeof record_->proxyPassword - 1);
  grid->addWidget(proxyKind_, 4, 0, 1, 2);
  auto* addressLabel = new QLabel(QStringLiteral("address:port"), this);
  auto* userLabel = new QLabel(QStringLiteral("proxy user"), this);
  auto* passwordLabel = new QLabel(QStringLiteral("password"), this);
  grid->addWidget(addressLabel, 5, 0);
  grid->addWidget(proxyAddress_, 5, 1);
  grid->addWidget(userLabel, 6, 0);
  grid->addWidget(proxyUser_, 6, 1);
  grid->addWidget(passwordLabel, 7, 0);
  grid->addWidget(proxyPassword_, 7, 1);
  timeout_ = new CFlatButton(this);
  timeout_->setText(QStringLiteral("&Timeout"));
  // The same icon is used for both states.
  timeout_->SetIcon(LoadResIcon(140), LoadResIcon(140));
  grid->addWidget(timeout_, 8, 0);
  controls.insert(controls.end(), {proxyKind_, addressLabel, proxyAddress_, userLabel, proxyUser_, passwordLabel,
                                   proxyPassword_, timeout_});
  // The controls are registered so ApplyDialog can set their language text.
  SetDialogControls(this, controls);
  grid->setRowStretch(9, 1);
  connect(timeout_, &QToolButton::clicked, this, [this] { OnTimeout(); });

  CPGNetcfgForm f = NetcfgLoad(*record_, localPathAllowed_);
  transport_[f.transport]->setChecked(true);
  address_[0]->setText(ShownText(f.tcpAddress));
  address_[1]->setText(ShownText(f.soapAddress));
  address_[2]->setText(ShownText(f.pipeName));
  address_[3]->setText(ShownText(f.localPath));
  proxyKind_->setCurrentIndex(f.proxy);
  proxyAddress_->setText(ShownText(f.proxyAddress));
  proxyUser_->setText(ShownText(f.proxyUser));
  proxyPassword_->setText(ShownText(f.proxyPassword));
  // With local paths not allowed, the fourth transport cannot be chosen, and EnableAddress keeps
  // its edit disabled as well.
  transport_[3]->setEnabled(localPathAllowed_);
  EnableAddress();
  SetLangText();
}

void CPGNetcfg::SetLangText() { ApplyDialog(this, "page_netcfg"); }

void CPGNetcfg::EnableAddress() {
  // Only the checked transport's edit is enabled. The local path edit stays disabled while local
  // paths are not allowed, even when its transport is checked.
  for (int i = 0; i < 4; ++i) address_[i]->setEnabled(transport_[i]->isChecked() && (i != 3 || localPathAllowed_));
}

int CPGNetcfg::SaveData() {
  CPGNetcfgForm f;
  // The checked radio button's index becomes the form's transport.
  for (int i = 0; i < 4; ++i)
    if (transport_[i]->isChecked()) f.transport = i;
  // A character with no GBK form, or a text past its field, is refused, never
  // stored empty or cut. An address is "host[:port]": only its host has a field.
  // Every transport's address is stored, so a disabled edit is checked too; the
  // focus goes to its transport, which enables it.
  const auto FocusFor = [this](QLineEdit* edit) -> QWidget* {
    // A disabled address edit cannot take the focus, so its transport radio button gets it
    // instead.
    for (int i = 0; i < 4; ++i)
      if (edit == address_[i] && !edit->isEnabled()) return transport_[i];
    return edit;
  };
  constexpr size_t kHostBytes = sizeof record_->host - 1;
  // The three host fields share one size, so one limit serves them all.
  static_assert(sizeof record_->soapHost - 1 == kHostBytes && sizeof record_->proxyHost - 1 == kHostBytes);
  const std::pair<QLineEdit*, std::string*> addresses[] = {
      {address_[0], &f.tcpAddress}, {address_[1], &f.soapAddress}, {proxyAddress_, &f.proxyAddress}};
  for (const auto& [edit, gbk] : addresses) {
    if (!TakeGbkOrRefuse(edit, gbk, "page_netcfg")) return 0;
    // Only the bytes before the first ':' are counted. For example, "example.org:8080" counts 11
    // bytes. With no ':', find returns npos and the whole text counts.
    if (gbk->substr(0, gbk->find(':')).size() > kHostBytes)
      return RefuseTooLong(FocusFor(edit), "page_netcfg");
  }
  const std::pair<QLineEdit*, std::string*> fields[] = {{address_[2], &f.pipeName},
                                                        {address_[3], &f.localPath},
                                                        {proxyUser_, &f.proxyUser},
                                                        {proxyPassword_, &f.proxyPassword}};
  for (const auto& [edit, gbk] : fields) {
    if (!TakeGbkOrRefuse(edit, gbk, "page_netcfg")) return 0;
    // The GBK byte count is compared with the edit's maxLength, which is set to the field size
    // minus one. maxLength counts characters, so ten characters that take two GBK bytes each need
    // 20 bytes and can pass the edit yet still be refused here.
    if (gbk->size() > static_cast<size_t>(edit->maxLength())) return RefuseTooLong(FocusFor(edit), "page_netcfg");
  }
  f.proxy = proxyKind_->currentIndex();
  QWidget* focus = nullptr;
  // Each failure code puts the focus on its field; any other code goes to the proxy user edit.
  switch (NetcfgSave(f, localPathAllowed_, record_)) {
    case kNetcfgOk: return 1;
    case kNetcfgTcp: focus = address_[0]; break;
    case kNetcfgSoap: focus = address_[1]; break;
    case kNetcfgPipe: focus = address_[2]; break;
    case kNetcfgPath: focus = address_[3]; break;
    case kNetcfgProxy: focus = proxyAddress_; break;
    default: focus = proxyUser_; break;
  }
  focus->setFocus();
  return 0;
}

void CPGNetcfg::OnTimeout() {
  // The dialog starts from the record's values. Accepted values are written to the record at once,
  // without waiting for SaveData.
  CDlgTimeout dlg(this);
  dlg.connectTimeout = record_->connectTimeout;
  dlg.recvTimeout = record_->recvTimeout;
  dlg.sendTimeout = record_->sendTimeout;
  if (dlg.exec() != QDialog::Accepted) return;
  record_->connectTimeout = dlg.connectTimeout;
  record_->recvTimeout = dlg.recvTimeout;
  record_->sendTimeout = dlg.sendTimeout;
}

CPGConncfg::CPGConncfg(tagNetConnInfo* record, QWidget* parent) : CMyPage(parent), record_(record) {
  auto* grid = new QGridLayout(this);
  name_ = new QLineEdit(this);
  user_ = new QLineEdit(this);
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  // Each limit is the field size minus one, leaving room for the terminating zero.
  name_->setMaxLength(sizeof record_->name - 1);
  user_->setMaxLength(sizeof record_->user - 1);
  password_->setMaxLength(sizeof record_->password - 1);
  QLineEdit* edits[3] = {name_, user_, password_};
  const char* labels[3] = {"script:", "account:", "password:"};
  LangControls controls;
  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(QString::fromLatin1(labels[i]), this);
    grid->addWidget(label, i, 0);
    grid->addWidget(edits[i], i, 1);
    controls.insert(controls.end(), {label, edits[i]});
  }
  test_ = new CFlatButton(this);
  test_->setText(QStringLiteral("Login &Test"));
  test_->SetIcon(LoadResIcon(262), LoadResIcon(262));
  grid->addWidget(test_, 3, 1);
  controls.push_back(test_);
  SetDialogControls(this, controls);
  grid->setRowStretch(4, 1);
  connect(test_, &QToolButton::clicked, this, [this] { LoginTest(); });
  CPGConncfgForm f = ConncfgLoad(*record_);
  name_->setText(ShownText(f.name));
  user_->setText(ShownText(f.user));
  password_->setText(ShownText(f.password));
  SetLangText();
}

void CPGConncfg::SetLangText() { ApplyDialog(this, "page_regsrv"); }

int CPGConncfg::SaveData() {
  std::string name, user, password;
  // Checking stops at the first field that fails to convert.
  if (!TakeGbkField(name_, &name, "page_regsrv") || !TakeGbkField(user_, &user, "page_regsrv") ||
      !TakeGbkField(password_, &password, "page_regsrv"))
    return 0;
  if (ConncfgSave({name, user, password}, record_) == kNetcfgOk) return 1;
  // Any failure from ConncfgSave puts the focus on the account edit.
  user_->setFocus();
  return 0;
}

// The network page, page 1 of the sheet, is saved first, so the record holds the current transport
// settings before this page is saved. An empty string means one of the pages refused its data. The
// test uses a fresh connection and always disconnects afterwards. It returns "Success!" or the
// error text, and shows a box only when showBox is set.
QString CPGConncfg::LoginTest(bool showBox) {
  if (sheet_) {
    CMyPage* net = sheet_->GetPage(1);
    if (net && net->SaveData() == 0) return QString();
  }
  if (!SaveData()) return QString();
  CSrvConnect connection(nullptr);
  std::string err;
  uint32_t account = 0;
  bool ok = connection.Connect(*record_, &err) &&
            connection.Login(record_->user, record_->password, &err, &account);
  connection.Disconnect();
  QString text = ok ? QStringLiteral("Success!") : ShownText(err);
  if (showBox) {
    if (ok)
      QMessageBox::information(this, QStringLiteral("OK"), text);
    else
      QMessageBox::warning(this, QStringLiteral("Connect failure"), text);
  }
  return text;
}
