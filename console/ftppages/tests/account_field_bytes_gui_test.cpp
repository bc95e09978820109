// The account page's texts fill fixed GBK fields of five records. A text past
// its field's bytes, or with a character GBK has no form for, is refused with a
// warning box and the focus on its edit, the record left as it was; a text that
// just fits is stored byte for byte.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "concore/console_config.h"
#include "concore/lang_table.h"
#include "ftppages/account_page.h"
#include "field_bytes.h"
#include "modal_answers.h"
#include "qt_expect.h"
#include "qvdbsrv/db_records.h"
#include "qvflsrv/fl_records.h"
#include "qvftpsrv/ftp_records.h"
#include "qvrecords/daemon_records.h"
#include "zeroed_record.h"

namespace {

// One record of each kind the page edits; zeroed, so passwords are kept as typed.
struct Records {
  std::unique_ptr<tagSysAccount> sys = Zeroed<tagSysAccount>();
  std::unique_ptr<tagAccountFTPUser> ftpUser = Zeroed<tagAccountFTPUser>();
  std::unique_ptr<tagAccountFTPGroup> ftpGroup = Zeroed<tagAccountFTPGroup>();
  std::unique_ptr<tagAccountFLService> fls = Zeroed<tagAccountFLService>();
  std::unique_ptr<tagAccountDBService> dbs = Zeroed<tagAccountDBService>();
  std::string Bytes() const {
    std::string all;
    all.append(reinterpret_cast<const char*>(sys.get()), sizeof *sys);
    all.append(reinterpret_cast<const char*>(ftpUser.get()), sizeof *ftpUser);
    all.append(reinterpret_cast<const char*>(ftpGroup.get()), sizeof *ftpGroup);
    all.append(reinterpret_cast<const char*>(fls.get()), sizeof *fls);
    all.append(reinterpret_cast<const char*>(dbs.get()), sizeof *dbs);
    return all;
  }
};

enum Mode { kSys, kFtpUser, kFtpGroup, kFls, kDbs };

// Loads the record of the mode into the page.
void Load(CPGAccount* page, Mode mode, Records* r) {
  switch (mode) {
    case kSys: page->LoadSysAccount(*r->sys); break;
    case kFtpUser: page->LoadFtpUser(*r->ftpUser); break;
    case kFtpGroup: page->LoadFtpGroup(*r->ftpGroup); break;
    case kFls: page->LoadFlsUser(*r->fls); break;
    case kDbs: page->LoadDbsUser(*r->dbs); break;
  }
}

// Stores the page into the record of the mode, as the sheet does after OK.
void Store(CPGAccount* page, Mode mode, Records* r) {
  switch (mode) {
    case kSys: page->StoreSysAccount(r->sys.get()); break;
    case kFtpUser: page->StoreFtpUser(r->ftpUser.get()); break;
    case kFtpGroup: page->StoreFtpGroup(r->ftpGroup.get()); break;
    case kFls: page->StoreFlsUser(r->fls.get()); break;
    case kDbs: page->StoreDbsUser(r->dbs.get()); break;
  }
}

using Stored = const char* (*)(const Records&);

struct Field {
  Mode mode;
  int control;
  size_t bytes;  // what the record's field holds before its zero
  Stored stored;
};

const Field kFields[] = {
    {kSys, kAccountName, 63, [](const Records& r) -> const char* { return r.sys->name; }},
    {kSys, kAccountUser, 63, [](const Records& r) -> const char* { return r.sys->user; }},
    {kSys, kAccountPassword, 63, [](const Records& r) -> const char* { return r.sys->password; }},
    {kSys, kAccountMemo, 127, [](const Records& r) -> const char* { return r.sys->memo; }},
    {kFtpUser, kAccountName, 63, [](const Records& r) -> const char* { return r.ftpUser->name; }},
    {kFtpUser, kAccountUser, 63, [](const Records& r) -> const char* { return r.ftpUser->username; }},
    {kFtpUser, kAccountPassword, 63, [](const Records& r) -> const char* { return r.ftpUser->password; }},
    {kFtpUser, kAccountMemo, 199, [](const Records& r) -> const char* { return r.ftpUser->memo; }},
    {kFtpUser, kAccountGroups, 63, [](const Records& r) -> const char* { return r.ftpUser->ingroup[0]; }},
    {kFtpGroup, kAccountName, 63, [](const Records& r) -> const char* { return r.ftpGroup->name; }},
    {kFtpGroup, kAccountUser, 63, [](const Records& r) -> const char* { return r.ftpGroup->groupname; }},
    {kFtpGroup, kAccountMemo, 199, [](const Records& r) -> const char* { return r.ftpGroup->memo; }},
    {kFls, kAccountName, 63, [](const Records& r) -> const char* { return r.fls->name; }},
    {kFls, kAccountUser, 63, [](const Records& r) -> const char* { return r.fls->username; }},
    {kFls, kAccountPassword, 63, [](const Records& r) -> const char* { return r.fls->password; }},
    {kFls, kAccountMemo, 199, [](const Records& r) -> const char* { return r.fls->memo; }},
    {kDbs, kAccountName, 63, [](const Records& r) -> const char* { return r.dbs->name; }},
    {kDbs, kAccountUser, 63, [](const Records& r) -> const char* { return r.dbs->username; }},
    {kDbs, kAccountPassword, 63, [](const Records& r) -> const char* { return r.dbs->password; }},
    {kDbs, kAccountMemo, 199, [](const Records& r) -> const char* { return r.dbs->memo; }},
};

void SetText(QWidget* edit, const QString& text) {
  if (auto* line = qobject_cast<QLineEdit*>(edit)) line->setText(text);
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) plain->setPlainText(text);
}

TEST(AccountFieldBytes, ATextPastItsFieldIsRefusedAndOneThatFitsIsStoredWhole) {
  // The Chinese texts: the built-in ones are English, so a box shows that its section has them.
  ASSERT_TRUE(LangTable().Load("qorrschs.lng", FTPPAGES_LANGUAGE_DIR));
  for (const Field& f : kFields) {
    const std::string where = "mode " + std::to_string(f.mode) + " control " + std::to_string(f.control);
    // Every field's byte count is odd: Chinese characters and one ASCII letter fill it exactly.
    const QString fits = FittingText(f.bytes);
    const std::string fitsGbk = FittingGbk(f.bytes);
    const struct {
      QString text;
      const char* box;  // the refusal's text; empty when the text is stored
      std::string stored;
    } tries[] = {
        {fits + QStringLiteral("a"), "文本超出了字段的长度(一个汉字占两个位置)", ""},
        {FittingEmojiText(f.bytes) + QStringLiteral("a"), "文本超出了字段的长度(一个汉字占两个位置)", ""},
        {NoFormText(), "文本中有无法保存的字符", ""},
        {fits, "", fitsGbk},
        {FittingEmojiText(f.bytes), "", FittingEmojiGbk(f.bytes)},
    };
    for (const auto& t : tries) {
      Records records;
      CConsoleConfig config;
      CPGAccount page(config);
      page.resize(460, 420);
      page.show();
      page.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&page)) << where;
      Load(&page, f.mode, &records);
      QWidget* edit = page.Control(f.control);
      ASSERT_TRUE(edit && edit->isVisible() && edit->isEnabled()) << where;
      if (auto* line = qobject_cast<QLineEdit*>(edit)) ASSERT_GE(line->maxLength(), t.text.size()) << where;
      SetText(edit, t.text);
      // The focus elsewhere first, so only the refusal can put it on the edit.
      page.Control(f.control == kAccountName ? kAccountUser : kAccountName)->setFocus();
      ASSERT_NE(QApplication::focusWidget(), edit) << where;
      const std::string before = records.Bytes();
      bool saved = false;
      const std::vector<QString> boxes = BoxesDuring([&] { saved = page.SaveData() != 0; });
      EXPECT_EQ(BoxTexts(boxes), t.box) << where;
      if (*t.box) {
        EXPECT_FALSE(saved) << where;
        page.activateWindow();
        EXPECT_SOON(QApplication::focusWidget() == edit) << where;
        EXPECT_TRUE(records.Bytes() == before) << where;
      } else {
        ASSERT_TRUE(saved) << where;
        Store(&page, f.mode, &records);
        EXPECT_EQ(std::string(f.stored(records)), t.stored) << where;
      }
    }
  }
}

}  // namespace
