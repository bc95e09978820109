#include "conwidgets/netcfg_pages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

#include "concore/lang_table.h"
#include "concore/srv_connect.h"
#include "concore/text_boundary.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/page_sheet.h"
#include "conwidgets/timeout_dialog.h"

namespace {

QString Text(const char* section, const char* key, const char* fallback) {
  const std::string* t = LangTable().Find(section, key);
  return t ? QString::fromStdString(GbkToUtf8(*t)) : QString::fromUtf8(fallback);
}

std::string Gbk(const QLineEdit* edit) {
  std::string out;
  return Utf8ToGbk(edit->text().toStdString(), &out) ? out : std::string();
}

QString Shown(const std::string& gbk) { return QString::fromStdString(GbkToUtf8(gbk)); }

}  // namespace

CPGNetcfg::CPGNetcfg(tagNetConnInfo* record, bool localPathAllowed, QWidget* parent)
    : CMyPage(parent), record_(record), localPathAllowed_(localPathAllowed) {
  auto* grid = new QGridLayout(this);
  for (int i = 0; i < 4; ++i) {
    transport_[i] = new QRadioButton(this);
    address_[i] = new QLineEdit(this);
    grid->addWidget(transport_[i], i, 0);
    grid->addWidget(address_[i], i, 1);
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
  grid->addWidget(new QLabel(QStringLiteral("address:port"), this), 5, 0);
  grid->addWidget(proxyAddress_, 5, 1);
  grid->addWidget(new QLabel(QStringLiteral("proxy user"), this), 6, 0);
  grid->addWidget(proxyUser_, 6, 1);
  grid->addWidget(new QLabel(QStringLiteral("password"), this), 7, 0);
  grid->addWidget(proxyPassword_, 7, 1);
  timeout_ = new CFlatButton(this);
  grid->addWidget(timeout_, 8, 0);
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

void CPGNetcfg::SetLangText() {
  const char* keys[4] = {"item1014", "item1135", "item1018", "item1020"};
  const char* names[4] = {"socket connect", "soap connect", "pipe connect", "local path"};
  for (int i = 0; i < 4; ++i) transport_[i]->setText(Text("page_netcfg", keys[i], names[i]));
  timeout_->setText(Text("page_netcfg", "item1013", "&Timeout"));
}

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
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(new QLabel(this), i, 0);
    grid->addWidget(edits[i], i, 1);
  }
  test_ = new CFlatButton(this);
  grid->addWidget(test_, 3, 1);
  grid->setRowStretch(4, 1);
  connect(test_, &QToolButton::clicked, this, [this] { LoginTest(); });
  CPGConncfgForm f = ConncfgLoad(*record_);
  name_->setText(Shown(f.name));
  user_->setText(Shown(f.user));
  password_->setText(Shown(f.password));
  SetLangText();
}

void CPGConncfg::SetLangText() {
  const char* keys[3] = {"item1005", "item1006", "item1007"};
  const char* names[3] = {"script:", "account:", "password:"};
  auto* grid = static_cast<QGridLayout*>(layout());
  for (int i = 0; i < 3; ++i)
    static_cast<QLabel*>(grid->itemAtPosition(i, 0)->widget())->setText(Text("page_regsrv", keys[i], names[i]));
  test_->setText(Text("page_regsrv", "item1011", "Login &Test"));
}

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
