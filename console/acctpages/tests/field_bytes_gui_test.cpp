// Texts typed into the account pages fill fixed GBK fields of the records.
// The edits limit characters, the fields bytes: a text past its field's bytes
// (or with a character the system's text has no form for) is refused with a warning box and
// the focus on its edit, the record left as it was; a text that just fits is
// stored byte for byte.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acctpages/dbc_pages.h"
#include "acctpages/dbs_pages.h"
#include "acctpages/flc_pages.h"
#include "acctpages/fls_normal_page.h"
#include "concore/lang_table.h"
#include "field_bytes.h"
#include "qvflsrv/fl_records.h"
#include "zeroed_record.h"

namespace {

// Records whose other fields let every page save and keep every edit enabled:
// a name and a local folder, logon by the database's own users, the stamp
// column editable (upload for the client, download for the service).
struct Records {
  std::unique_ptr<tagAccountFLTrans> flc = Zeroed<tagAccountFLTrans>();
  std::unique_ptr<tagAccountDBTrans> dbc = Zeroed<tagAccountDBTrans>();
  std::unique_ptr<tagAccountDBService> dbs = Zeroed<tagAccountDBService>();
  std::unique_ptr<tagAccountFLService> fls = Zeroed<tagAccountFLService>();
  Records() {
    std::strcpy(flc->connection.name, "acct");
    std::strcpy(flc->homepath, "/data");
    std::strcpy(dbc->srvconn.name, "acct");
    dbc->direction = 1;
  }
};

enum PageKind { kFlcAccount, kFlcPolicy, kDbcAccount, kDbcNormal, kDbsNormal, kDbsExtcfg, kFlsNormal };

struct OpenPage {
  std::unique_ptr<CMyPage> page;
  std::function<bool()> save;
  std::function<QWidget*(int)> control;
};

// Pages that edit the record in place and store it in SaveData.
template <class P, class R>
OpenPage InPlace(R* record) {
  auto* p = new P(record);
  return {std::unique_ptr<CMyPage>(p), [p] { return p->SaveData() != 0; }, [p](int id) { return p->Control(id); }};
}

// Pages the sheet loads from the record and stores into it after OK.
template <class P, class R>
OpenPage Loaded(R* record) {
  auto* p = new P;
  p->LoadAccount(*record);
  return {std::unique_ptr<CMyPage>(p), [p, record] { return p->SaveAccount(record); },
          [p](int id) { return p->Control(id); }};
}

// The page over its record, saved as its sheet saves it.
OpenPage Open(PageKind kind, Records* r) {
  OpenPage o;
  switch (kind) {
    case kFlcAccount: o = InPlace<CFLCAccount>(r->flc.get()); break;
    case kFlcPolicy: o = InPlace<CPGFLCPolicy>(r->flc.get()); break;
    case kDbcAccount: o = InPlace<CDBCAccount>(r->dbc.get()); break;
    case kDbcNormal: o = InPlace<CDBCNormal>(r->dbc.get()); break;
    case kDbsNormal: o = Loaded<CDBSNormal>(r->dbs.get()); break;
    case kDbsExtcfg: o = Loaded<CDBSExtcfg>(r->dbs.get()); break;
    case kFlsNormal: o = Loaded<CPGFlsNormal>(r->fls.get()); break;
  }
  o.page->resize(560, 420);
  o.page->show();
  o.page->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(o.page.get()));
  return o;
}

struct Field {
  PageKind page;
  int control;
  const char* section;  // where the page's texts are, to name the case
  size_t bytes;  // what the record's field holds before its zero
  const char* (*stored)(const Records&);
};

const Field kFields[] = {
    {kFlcAccount, 1074, "sheet_flcuser", 63, [](const Records& r) -> const char* { return r.flc->connection.name; }},
    {kFlcAccount, 1073, "sheet_flcuser", 63, [](const Records& r) -> const char* { return r.flc->connection.user; }},
    {kFlcAccount, 1075, "sheet_flcuser", 63,
     [](const Records& r) -> const char* { return r.flc->connection.password; }},
    {kFlcPolicy, 1083, "sheet_flcpolicy", 199, [](const Records& r) -> const char* { return r.flc->homepath; }},
    {kFlcPolicy, 1076, "sheet_flcpolicy", 199, [](const Records& r) -> const char* { return r.flc->startpath; }},
    {kFlcPolicy, 1073, "sheet_flcpolicy", 63, [](const Records& r) -> const char* { return r.flc->louser; }},
    {kFlcPolicy, 1007, "sheet_flcpolicy", 63, [](const Records& r) -> const char* { return r.flc->lopasswd; }},
    {kDbcAccount, 1074, "sheet_dbcuser", 63, [](const Records& r) -> const char* { return r.dbc->srvconn.name; }},
    {kDbcAccount, 1073, "sheet_dbcuser", 63, [](const Records& r) -> const char* { return r.dbc->srvconn.user; }},
    {kDbcAccount, 1075, "sheet_dbcuser", 63,
     [](const Records& r) -> const char* { return r.dbc->srvconn.password; }},
    {kDbcNormal, 1156, "view_dbcnormal", 63, [](const Records& r) -> const char* { return r.dbc->dbinfo.server; }},
    {kDbcNormal, 1157, "view_dbcnormal", 63, [](const Records& r) -> const char* { return r.dbc->dbinfo.database; }},
    {kDbcNormal, 1158, "view_dbcnormal", 63, [](const Records& r) -> const char* { return r.dbc->dbinfo.user; }},
    {kDbcNormal, 1159, "view_dbcnormal", 63, [](const Records& r) -> const char* { return r.dbc->dbinfo.password; }},
    {kDbcNormal, 1162, "view_dbcnormal", 31, [](const Records& r) -> const char* { return r.dbc->dbinfo.owner; }},
    {kDbcNormal, 1050, "view_dbcnormal", 63,
     [](const Records& r) -> const char* { return r.dbc->dbinfo.stampColumn; }},
    {kDbsNormal, 1156, "view_dbsnormal", 63, [](const Records& r) -> const char* { return r.dbs->dbinfo.server; }},
    {kDbsNormal, 1157, "view_dbsnormal", 63, [](const Records& r) -> const char* { return r.dbs->dbinfo.database; }},
    {kDbsNormal, 1158, "view_dbsnormal", 63, [](const Records& r) -> const char* { return r.dbs->dbinfo.user; }},
    {kDbsNormal, 1159, "view_dbsnormal", 63, [](const Records& r) -> const char* { return r.dbs->dbinfo.password; }},
    {kDbsNormal, 1162, "view_dbsnormal", 31, [](const Records& r) -> const char* { return r.dbs->dbinfo.owner; }},
    {kDbsNormal, 1050, "view_dbsnormal", 63,
     [](const Records& r) -> const char* { return r.dbs->dbinfo.stampColumn; }},
    {kDbsExtcfg, 1290, "view_dbsextcfg", 63, [](const Records& r) -> const char* { return r.dbs->gather; }},
    {kFlsNormal, 1083, "view_flsnormal", 199, [](const Records& r) -> const char* { return r.fls->homepath.path; }},
    {kFlsNormal, 1073, "view_flsnormal", 63, [](const Records& r) -> const char* { return r.fls->louser; }},
    {kFlsNormal, 1007, "view_flsnormal", 63, [](const Records& r) -> const char* { return r.fls->lopasswd; }},
};

// Runs save, answering the boxes it raises; their texts.
std::vector<QString> SaveAnswering(const std::function<bool()>& save, bool* saved) {
  std::vector<QString> texts;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&texts] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      texts.push_back(box->text());
      box->accept();
    }
  });
  answer.start(10);
  *saved = save();
  return texts;
}

// The boxes' texts in one line, to compare with the expected one.
std::string Joined(const std::vector<QString>& texts) {
  std::string all;
  for (const QString& t : texts) all += (all.empty() ? "" : " | ") + t.toStdString();
  return all;
}

// Bytes of each record, to show a refused save left them all.
std::string Bytes(const Records& r) {
  std::string all;
  all.append(reinterpret_cast<const char*>(r.flc.get()), sizeof *r.flc);
  all.append(reinterpret_cast<const char*>(r.dbc.get()), sizeof *r.dbc);
  all.append(reinterpret_cast<const char*>(r.dbs.get()), sizeof *r.dbs);
  all.append(reinterpret_cast<const char*>(r.fls.get()), sizeof *r.fls);
  return all;
}

class FieldBytes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LangTable().Load("qorrseng.lng", ACCTPAGES_LANGUAGE_DIR)); }
};

TEST_F(FieldBytes, ATextPastItsFieldIsRefusedAndOneThatFitsIsStoredWhole) {
  for (const Field& f : kFields) {
    const std::string where = std::string(f.section) + " " + std::to_string(f.control);
    // Every field's byte count is odd: Chinese characters and one ASCII letter fill it exactly.
    const QString fits = FittingText(f.bytes);
    const std::string fitsGbk = FittingGbk(f.bytes);
    const QString tooLong =
        QStringLiteral("The text is longer than its field holds (a Chinese character takes two places)");
    const struct {
      QString text;
      QString box;  // the refusal's text; empty when the text is stored
      std::string stored;
    } tries[] = {
        {fits + QStringLiteral("a"), tooLong, ""},
        {FittingEmojiText(f.bytes) + QStringLiteral("a"), tooLong, ""},
        {NoFormText(), QStringLiteral("The text has characters that cannot be stored"), ""},
        // A lone surrogate is no text: refused, not stored as a replacement character.
        {QStringLiteral("a") + QChar(0xD800), QStringLiteral("The text has characters that cannot be stored"), ""},
        {fits, QString(), fitsGbk},
        {FittingEmojiText(f.bytes), QString(), FittingEmojiGbk(f.bytes)},
    };
    for (const auto& t : tries) {
      Records records;
      OpenPage open = Open(f.page, &records);
      auto* edit = qobject_cast<QLineEdit*>(open.control(f.control));
      ASSERT_NE(edit, nullptr) << where;
      ASSERT_TRUE(edit->isEnabled()) << where;
      ASSERT_GE(edit->maxLength(), t.text.size()) << where;  // the edit itself takes the text
      edit->setText(t.text);
      // The focus elsewhere first, so only the refusal can put it on the edit.
      for (QLineEdit* other : open.page->findChildren<QLineEdit*>())
        if (other != edit && other->isEnabled()) {
          other->setFocus();
          break;
        }
      ASSERT_NE(QApplication::focusWidget(), edit) << where;
      const std::string before = Bytes(records);
      bool saved = false;
      const std::vector<QString> boxes = SaveAnswering(open.save, &saved);
      EXPECT_EQ(Joined(boxes), t.box.toStdString()) << where;
      if (!t.box.isEmpty()) {
        EXPECT_FALSE(saved) << where;
        // The box was a window of its own: the page is active again once it closes.
        open.page->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([edit] { return QApplication::focusWidget() == edit; }, 2000)) << where;
        EXPECT_TRUE(Bytes(records) == before) << where;
      } else {
        EXPECT_TRUE(saved) << where;
        EXPECT_EQ(std::string(f.stored(records)), t.stored) << where;
      }
    }
  }
}

// The time picker shows a time of day: a stored difference of a day or more
// shows its hours cut to 23, and is kept whole unless the picker is changed.
TEST_F(FieldBytes, AnUntouchedTimeDifferenceOfADayOrMoreIsKept) {
  const struct {
    uint32_t stored;
    QTime picked;  // invalid: left as shown
    uint32_t written;
  } cases[] = {
      {90000, QTime(), 90000},
      {172799, QTime(), 172799},
      {90000, QTime(1, 0, 0), 3600},
      {3725, QTime(), 3725},
  };
  for (const auto& c : cases) {
    Records records;
    records.flc->tolerance = c.stored;
    CPGFLCPolicy policy(records.flc.get());
    policy.show();
    auto* picker = qobject_cast<QTimeEdit*>(policy.Control(1225));
    ASSERT_NE(picker, nullptr);
    if (c.stored >= 86400) {
      EXPECT_EQ(picker->time().hour(), 23) << c.stored;
    }
    if (c.picked.isValid()) picker->setTime(c.picked);
    ASSERT_EQ(policy.SaveData(), 1) << c.stored;
    EXPECT_EQ(uint32_t{records.flc->tolerance}, c.written) << c.stored;
  }
}

}  // namespace
