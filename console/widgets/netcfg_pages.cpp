#include "conwidgets/netcfg_pages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

#include "concore/lang_table.h"
#include "concore/srv_connect.h"
#include "concore/text_boundary.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/page_sheet.h"
#include "conwidgets/res_icons.h"
#include "conwidgets/timeout_dialog.h"

namespace {

std::string Gbk(const QLineEdit* edit) {
  std::string out;
  return Utf8ToGbk(edit->text().toStdString(), &out) ? out : std::string();
}

QString Shown(const std::string& gbk) { return QString::fromStdString(GbkToUtf8(gbk)); }

}  // namespace

CPGNetcfg::CPGNetcfg(tagNetConnInfo* record, bool localPathAllowed, QWidget* parent)
    : CMyPage(parent), record_(record), localPathAllowed_(localPathAllowed) {
  auto* grid = new QGridLayout(this);
  const char* transports[4] = {"socket connect", "soap connect", "pipe connect", "local path"};
  LangControls controls;
  for (int i = 0; i < 4; ++i) {
    transport_[i] = new QRadioButton(QString::fromLatin1(transports[i]), this);
    address_[i] = new QLineEdit(this);
    grid->addWidget(transport_[i], i, 0);
    grid->addWidget(address_[i], i, 1);
    controls.insert(controls.end(), {transport_[i], address_[i]});
    connect(transport_[i], &QRadioButton::clicked, this, [this] { EnableAddress(); });
  }
  address_[0]->setMaxLength(200);
  proxyKind_ = new QComboBox(this);
  proxyKind_->addItems({QStringLiteral("proxy not used"), QStringLiteral("web proxy (CONNECT)"),
                        QStringLiteral("sock5 proxy"), QStringLiteral("sock4 proxy")});
  proxyAddress_ = new QLineEdit(this);
  proxyUser_ = new QLineEdit(this);
  proxyPassword_ = new QLineEdit(this);
  proxyPassword_->setEchoMode(QLineEdit::Password);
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
  timeout_->SetIcon(LoadResIcon(140), LoadResIcon(140));
  grid->addWidget(timeout_, 8, 0);
  controls.insert(controls.end(), {proxyKind_, addressLabel, proxyAddress_, userLabel, proxyUser_, passwordLabel,
                                   proxyPassword_, timeout_});
  SetDialogControls(this, controls);
  grid->setRowStretch(9, 1);
  connect(timeout_, &QToolButton::clicked, this, [this] { OnTimeout(); });

  CPGNetcfgForm f = NetcfgLoad(*record_, localPathAllowed_);
  transport_[f.transport]->setChecked(true);
  address_[0]->setText(Shown(f.tcpAddress));
  address_[1]->setText(Shown(f.soapAddress));
  address_[2]->setText(Shown(f.pipeName));
  address_[3]->setText(Shown(f.localPath));
  proxyKind_->setCurrentIndex(f.proxy);
  proxyAddress_->setText(Shown(f.proxyAddress));
  proxyUser_->setText(Shown(f.proxyUser));
  proxyPassword_->setText(Shown(f.proxyPassword));
  transport_[3]->setEnabled(localPathAllowed_);
  EnableAddress();
  SetLangText();
}

void CPGNetcfg::SetLangText() { ApplyDialog(this, "page_netcfg"); }

void CPGNetcfg::EnableAddress() {
  for (int i = 0; i < 4; ++i) address_[i]->setEnabled(transport_[i]->isChecked() && (i != 3 || localPathAllowed_));
}

int CPGNetcfg::SaveData() {
  CPGNetcfgForm f;
  for (int i = 0; i < 4; ++i)
    if (transport_[i]->isChecked()) f.transport = i;
  f.tcpAddress = Gbk(address_[0]);
  f.soapAddress = Gbk(address_[1]);
  f.pipeName = Gbk(address_[2]);
  f.localPath = Gbk(address_[3]);
  f.proxy = proxyKind_->currentIndex();
  f.proxyAddress = Gbk(proxyAddress_);
  f.proxyUser = Gbk(proxyUser_);
  f.proxyPassword = Gbk(proxyPassword_);
  QWidget* focus = nullptr;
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
  name_->setText(Shown(f.name));
  user_->setText(Shown(f.user));
  password_->setText(Shown(f.password));
  SetLangText();
}

void CPGConncfg::SetLangText() { ApplyDialog(this, "page_regsrv"); }

int CPGConncfg::SaveData() {
  if (ConncfgSave({Gbk(name_), Gbk(user_), Gbk(password_)}, record_) == kNetcfgOk) return 1;
  user_->setFocus();
  return 0;
}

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
  QString text = ok ? QStringLiteral("Success!") : Shown(err);
  if (showBox) {
    if (ok)
      QMessageBox::information(this, QStringLiteral("OK"), text);
    else
      QMessageBox::warning(this, QStringLiteral("Connect failure"), text);
  }
  return text;
}
