// The network and registration pages' texts fill fixed GBK fields of the
// connection record; an address fills only its host's. A text past its field's
// bytes, or with a character GBK has no form for, is refused with a warning box
// and the focus on its edit, the record left as it was; a text that just fits
// is stored byte for byte, an address's port with it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QLineEdit>
#include <QTest>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "concore/lang_table.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/netcfg_pages.h"
#include "field_bytes.h"
#include "modal_answers.h"
#include "qt_expect.h"

namespace {

// A record every transport can save from; flags pick the transport.
tagNetConnInfo Record(uint32_t flags) {
  tagNetConnInfo r;
  std::memset(&r, 0, sizeof r);
  r.flags = flags;
  std::strcpy(r.host, "h");
  r.port = 9981;
  std::strcpy(r.soapHost, "s");
  r.soapPort = 80;
  std::strcpy(r.pipeName, "p");
  std::strcpy(r.localPath, "/l");
  return r;
}

QLineEdit* ProxyPassword(const CMyPage& page) {
  for (QLineEdit* e : page.findChildren<QLineEdit*>())
    if (e->echoMode() == QLineEdit::Password) return e;
  return nullptr;
}

const CPGNetcfg& Net(const CMyPage& p) { return static_cast<const CPGNetcfg&>(p); }
const CPGConncfg& Reg(const CMyPage& p) { return static_cast<const CPGConncfg&>(p); }

struct Field {
  uint32_t transport;  // the record's flags, so the edit is enabled; ~0u: the registration page
  QLineEdit* (*edit)(const CMyPage&);
  size_t bytes;        // what the record's field holds before its zero
  const char* suffix;  // typed after the text: an address's port
  std::string (*stored)(const tagNetConnInfo&);  // with the port as typed
};

std::string WithPort(const char* host, uint32_t port) { return std::string(host) + ":" + std::to_string(port); }

constexpr uint32_t kRegistration = ~0u;

const Field kFields[] = {
    {QV_CONN_TCP, [](const CMyPage& p) { return Net(p).Address(0); }, 63, ":9982",
     [](const tagNetConnInfo& r) { return WithPort(r.host, r.port); }},
    {QV_CONN_SOAP, [](const CMyPage& p) { return Net(p).Address(1); }, 63, ":8080",
     [](const tagNetConnInfo& r) { return WithPort(r.soapHost, r.soapPort); }},
    {QV_CONN_PIPE, [](const CMyPage& p) { return Net(p).Address(2); }, 63, "",
     [](const tagNetConnInfo& r) { return std::string(r.pipeName); }},
    {QV_CONN_PATH, [](const CMyPage& p) { return Net(p).Address(3); }, 199, "",
     [](const tagNetConnInfo& r) { return std::string(r.localPath); }},
    {QV_CONN_TCP, [](const CMyPage& p) { return Net(p).ProxyAddress(); }, 63, ":3128",
     [](const tagNetConnInfo& r) { return WithPort(r.proxyHost, r.proxyPort); }},
    {QV_CONN_TCP, [](const CMyPage& p) { return Net(p).ProxyUser(); }, 63, "",
     [](const tagNetConnInfo& r) { return std::string(r.proxyUser); }},
    {QV_CONN_TCP, ProxyPassword, 63, "", [](const tagNetConnInfo& r) { return std::string(r.proxyPassword); }},
    {kRegistration, [](const CMyPage& p) { return Reg(p).Name(); }, 63, "",
     [](const tagNetConnInfo& r) { return std::string(r.name); }},
    {kRegistration, [](const CMyPage& p) { return Reg(p).User(); }, 63, "",
     [](const tagNetConnInfo& r) { return std::string(r.user); }},
    {kRegistration, [](const CMyPage& p) { return Reg(p).Password(); }, 63, "",
     [](const tagNetConnInfo& r) { return std::string(r.password); }},
};

TEST(NetcfgFieldBytes, ATextPastItsFieldIsRefusedAndOneThatFitsIsStoredWhole) {
  // The Chinese texts: the built-in ones are English, so a box shows that its section has them.
  ASSERT_TRUE(LangTable().Load("qorrschs.lng", CONSHELL_LANGUAGE_DIR));
  for (const Field& f : kFields) {
    const std::string where = "transport " + std::to_string(f.transport) + " bytes " + std::to_string(f.bytes) +
                              " suffix " + f.suffix;
    // Every field's byte count is odd: Chinese characters and one ASCII letter fill it exactly.
    const QString fits = FittingText(f.bytes);
    const std::string fitsGbk = FittingGbk(f.bytes) + f.suffix;
    const QString suffix = QString::fromLatin1(f.suffix);
    const struct {
      QString text;
      const char* box;  // the refusal's text; empty when the text is stored
      std::string stored;
    } tries[] = {
        {fits + QStringLiteral("a") + suffix, "文本超出了字段的长度(一个汉字占两个位置)", ""},
        {FittingEmojiText(f.bytes) + QStringLiteral("a") + suffix, "文本超出了字段的长度(一个汉字占两个位置)", ""},
        {NoFormText() + suffix, "文本中有无法保存的字符", ""},
        {fits + suffix, "", fitsGbk},
        {FittingEmojiText(f.bytes) + suffix, "", FittingEmojiGbk(f.bytes) + f.suffix},
    };
    for (const auto& t : tries) {
      tagNetConnInfo record = Record(f.transport == kRegistration ? QV_CONN_TCP : f.transport);
      std::unique_ptr<CMyPage> shown;
      if (f.transport == kRegistration) shown = std::make_unique<CPGConncfg>(&record);
      else shown = std::make_unique<CPGNetcfg>(&record, true);
      CMyPage& page = *shown;
      page.resize(460, 420);
      page.show();
      page.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&page)) << where;
      QLineEdit* edit = f.edit(page);
      ASSERT_TRUE(edit && edit->isEnabled()) << where;
      ASSERT_GE(edit->maxLength(), t.text.size()) << where;
      edit->setText(t.text);
      // The focus elsewhere first, so only the refusal can put it on the edit.
      for (QLineEdit* other : page.findChildren<QLineEdit*>())
        if (other != edit && other->isEnabled()) {
          other->setFocus();
          break;
        }
      ASSERT_NE(QApplication::focusWidget(), edit) << where;
      const tagNetConnInfo before = record;
      bool saved = false;
      const std::vector<QString> boxes = BoxesDuring([&] { saved = page.SaveData() != 0; });
      EXPECT_EQ(BoxTexts(boxes), t.box) << where;
      if (*t.box) {
        EXPECT_FALSE(saved) << where;
        page.activateWindow();
        EXPECT_SOON(QApplication::focusWidget() == edit) << where;
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << where;
      } else {
        EXPECT_TRUE(saved) << where;
        EXPECT_EQ(f.stored(record), t.stored) << where;
      }
    }
  }
}

// Every transport's address is stored, not only the chosen one's, and a save the
// page refuses stores nothing. A refused address in a disabled edit puts the
// focus on its transport, which enables the edit.
TEST(NetcfgFieldBytes, ARefusedSaveLeavesTheRecordAsItWasAndFocusesWhereToMend) {
  ASSERT_TRUE(LangTable().Load("qorrschs.lng", CONSHELL_LANGUAGE_DIR));
  const QString longHost = QStringLiteral("中").repeated(32);  // 64 GBK bytes
  const struct {
    const char* name;
    uint32_t transport;
    void (*fill)(CPGNetcfg&, const QString& longHost);
    QWidget* (*focus)(const CPGNetcfg&);
    const char* box;
  } cases[] = {
      {"long socket host while on the pipe", QV_CONN_PIPE,
       [](CPGNetcfg& p, const QString& h) { p.Address(0)->setText(h + QStringLiteral(":1")); },
       [](const CPGNetcfg& p) -> QWidget* { return p.Transport(0); }, "文本超出了字段的长度(一个汉字占两个位置)"},
      {"long soap host while on the socket", QV_CONN_TCP,
       [](CPGNetcfg& p, const QString& h) { p.Address(1)->setText(h); },
       [](const CPGNetcfg& p) -> QWidget* { return p.Transport(1); }, "文本超出了字段的长度(一个汉字占两个位置)"},
      {"long pipe name while on the socket", QV_CONN_TCP,
       [](CPGNetcfg& p, const QString& h) { p.Address(2)->setText(h); },
       [](const CPGNetcfg& p) -> QWidget* { return p.Transport(2); }, "文本超出了字段的长度(一个汉字占两个位置)"},
      {"no socket host, a new pipe name", QV_CONN_TCP,
       [](CPGNetcfg& p, const QString&) {
         p.Address(0)->clear();
         p.Address(2)->setText(QStringLiteral("q"));
       },
       [](const CPGNetcfg& p) -> QWidget* { return p.Address(0); }, ""},
      {"a proxy without its address, a new proxy user", QV_CONN_TCP,
       [](CPGNetcfg& p, const QString&) {
         p.ProxyKind()->setCurrentIndex(1);
         p.ProxyAddress()->clear();
         p.ProxyUser()->setText(QStringLiteral("u"));
       },
       [](const CPGNetcfg& p) -> QWidget* { return p.ProxyAddress(); }, ""},
  };
  for (const auto& c : cases) {
    tagNetConnInfo record = Record(c.transport);
    CPGNetcfg page(&record, true);
    page.resize(460, 420);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page)) << c.name;
    c.fill(page, longHost);
    page.TimeoutButton()->setFocus();
    const tagNetConnInfo before = record;
    bool saved = false;
    const std::vector<QString> boxes = BoxesDuring([&] { saved = page.SaveData() != 0; });
    EXPECT_FALSE(saved) << c.name;
    EXPECT_EQ(BoxTexts(boxes), c.box) << c.name;
    page.activateWindow();
    EXPECT_SOON(QApplication::focusWidget() == c.focus(page)) << c.name;
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << c.name;
  }
}

}  // namespace
