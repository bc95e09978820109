/*
 * Builds the About dialog as a grid: the icon spans four rows on the left, with the version,
 * address, web and mail labels beside it and an OK box across the bottom. The constructor fills
 * the labels once from the application object, and the accessors only read them back. A branded
 * install gets its title, address, links and icon in the language the application has chosen. Any
 * other install gets a version line alone.
 */
#include "conshell/about_dlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "concore/text_boundary.h"
#include "conshell/console_app.h"
#include "framecore/app_rules.h"

namespace {

// Converts the GBK target to UTF-8 and HTML-escapes it, so a target such as "a&b" shows as text
// and not as markup. The escaped text serves as both the href and the visible label. An empty
// target gives an empty string, so the label stays blank and shows no empty anchor.
QString Link(const std::string& target) {
  const QString t = QString::fromStdString(GbkToUtf8(target)).toHtmlEscaped();
  return t.isEmpty() ? QString() : QStringLiteral("<a href=\"%1\">%1</a>").arg(t);
}

}  // namespace

CAboutDlg::CAboutDlg(CConsoleApp& app, QWidget* parent) : QDialog(parent) {
  auto* grid = new QGridLayout(this);
  icon_ = new QLabel(this);
  version_ = new QLabel(this);
  address_ = new QLabel(this);
  web_ = new QLabel(this);
  mail_ = new QLabel(this);
  for (QLabel* link : {web_, mail_}) {
    link->setTextFormat(Qt::RichText);
    link->setOpenExternalLinks(true);  // through QDesktopServices
  }
  // Plain text, so angle brackets in an address show as they are.
  address_->setTextFormat(Qt::PlainText);
  grid->addWidget(icon_, 0, 0, 4, 1, Qt::AlignTop);
  grid->addWidget(version_, 0, 1);
  grid->addWidget(address_, 1, 1);
  grid->addWidget(web_, 2, 1);
  grid->addWidget(mail_, 3, 1);
  auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  grid->addWidget(ok, 4, 0, 1, 2);
  connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);

  const long build = AboutBuildNumber(app.Folder());
  // Branded() holds only when LoadBranding decoded an icon. Here the window title repeats the
  // version text.
  if (app.Branded()) {
    const OemBrand& b = app.oem;
    const std::string& title = app.chineseLanguage ? b.titleChinese : b.titleEnglish;
    const QString text = QString::fromStdString(GbkToUtf8(AboutVersionText(title, build)));
    icon_->setPixmap(app.oemIcon.pixmap(32, 32));
    version_->setText(text);
    setWindowTitle(text);
    address_->setText(QString::fromStdString(GbkToUtf8(app.chineseLanguage ? b.addressChinese : b.addressEnglish)));
    web_->setText(Link(b.webLink));
    mail_->setText(Link(b.mailLink));
  } else {
    // Unbranded: the icon and the link labels stay empty, so HasIcon returns false and both link
    // accessors return empty strings.
    version_->setText(QString::fromStdString(AboutVersionText("Talvane Transfer System", build)));
    setWindowTitle(QStringLiteral("About"));
  }
}

QString CAboutDlg::VersionText() const { return version_->text(); }
QString CAboutDlg::AddressText() const { return address_->text(); }
QString CAboutDlg::WebLink() const { return web_->text(); }
QString CAboutDlg::MailLink() const { return mail_->text(); }
bool CAboutDlg::HasIcon() const { return !icon_->pixmap().isNull(); }
