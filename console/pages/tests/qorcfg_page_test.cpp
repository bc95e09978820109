#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "concore/lang_table.h"
#include "concore/reply_readers.h"
#include "conpages/qorcfg_page.h"
#include "conwidgets/flat_button.h"
#include "gui_env.h"
#include "live_daemon.h"
#include "page_checks.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

tagSysSetting Settings(CSrvConnect& c) {
  tagSysSetting s{};
  const ReplyView r = c.GetSettings();
  if (r.Has(4, sizeof s)) std::memcpy(&s, r.data + 4, sizeof s);
  return s;
}

// Waits for the daemon's save of config/system.ini to hold every text.
bool SavedSoon(const LiveDaemon& d, std::initializer_list<const char*> texts) {
  for (int i = 0; i < 75; ++i) {
    const std::string ini = ReadFile(d.File("config/system.ini"));
    bool all = true;
    for (const char* t : texts) all = all && ini.find(t) != std::string::npos;
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return false;
}

bool LogHas(CSrvConnect& c, const char* text) {
  for (const tagQvpLogInfo& e : ReadLogList(c.ReadLog(0, 0, 0, 20000101, 29991231, 500))) {
    if (std::strstr(e.text, text)) return true;
  }
  return false;
}

TEST(QorCfgPage, ShowsChangesAndGuardsTheDaemonsSettings) {
  LiveDaemon d("reboot=12|23000|0\r\nloginfo=9|1|1\r\n");
  d.AddUpdater();
  ASSERT_TRUE(d.Start());
  ASSERT_TRUE(LangTable().Load("qorrseng.lng", PAGES_BIN_DIR));
  auto c = d.Logon();
  ASSERT_TRUE(c);
  CPGQorCfg page;
  page.resize(560, 380);
  page.show();
  EXPECT_FALSE(page.submit->isEnabled());  // nothing read yet
  EXPECT_FALSE(page.Submit(false));
  SaveShot(&page, "qorcfg_before_read");

  page.SetConnection(c.get());
  page.SetActive(true);
  page.RefreshData();
  EXPECT_EQ(page.port->text().toInt(), d.install.Port());
  EXPECT_EQ(page.pipeName->text(), QStringLiteral("\\\\.\\pipe\\qorsys\\query"));
  EXPECT_EQ(page.rebootDay->currentIndex(), 1);  // 12 is no weekday
  EXPECT_EQ(page.rebootTime->time(), QTime(2, 30, 0));
  EXPECT_EQ(page.logDays->value(), 9);
  EXPECT_EQ(page.logMode->currentIndex(), 1);
  EXPECT_EQ(page.oldLogMode->currentIndex(), 1);
  EXPECT_TRUE(page.tcpEnabled->isChecked());
  EXPECT_TRUE(page.submit->isEnabled());
  page.RefreshData();
  EXPECT_EQ(Sent(*c, 3002), 1u);  // within a minute: one read
  page.ResetAndRefresh();
  EXPECT_EQ(Sent(*c, 3002), 2u);
  SaveShots(&page, "qorcfg_read");

  // Settings that would leave the daemon out of reach are refused, with the focus on the field.
  struct Refusal {
    bool tcp, pipe;
    const char* port;
    const char* name;
    QWidget* focus;
  } refusals[] = {
      {false, false, "9981", "\\\\.\\pipe\\a", page.tcpEnabled},
      {true, true, "0", "\\\\.\\pipe\\a", page.port},
      {true, true, "70000", "\\\\.\\pipe\\a", page.port},
      {true, true, "9981", "", page.pipeName},
      {false, true, "9981", "pipe", page.pipeName},
  };
  page.activateWindow();
  for (const Refusal& r : refusals) {
    page.tcpEnabled->setChecked(r.tcp);
    page.pipeEnabled->setChecked(r.pipe);
    page.port->setText(QString::fromUtf8(r.port));
    page.pipeName->setText(QString::fromUtf8(r.name));
    EXPECT_FALSE(page.Submit(false)) << r.port << " " << r.name;
    EXPECT_EQ(page.focusWidget(), r.focus) << r.port << " " << r.name;
  }
  // A name with no form in the system's text (a private-use character) is
  // refused even with the pipe off, where it would have gone out empty.
  page.tcpEnabled->setChecked(true);
  page.pipeEnabled->setChecked(false);
  page.port->setText(QStringLiteral("9981"));
  page.pipeName->setText(QStringLiteral("\\\\.\\pipe\\a\uE78D"));
  EXPECT_FALSE(page.Submit(false));
  EXPECT_EQ(Sent(*c, 3003), 0u);
  page.pipeName->setText(QString(200, QLatin1Char('p')).prepend(QStringLiteral("\\\\.\\pipe\\")));
  EXPECT_EQ(std::strlen(page.TakeForm().ToRecord().pipe), 127u);

  // Log days and the restart time go to the daemon.
  page.ResetAndRefresh();
  page.logDays->setValue(45);
  page.rebootTime->setTime(QTime(4, 5, 6));
  ASSERT_TRUE(page.Submit(false));
  tagSysSetting s = Settings(*c);
  EXPECT_EQ(uint32_t{s.logKeep}, 45u);
  EXPECT_EQ(uint32_t{s.rebootTime}, 40506u);
  page.UpdateNow();
  EXPECT_TRUE(LogHas(*c, "update check requested (console)"));
  // The daemon keeps them in config/system.ini at its next minute save.
  EXPECT_TRUE(SavedSoon(d, {"loginfo=45|", "reboot=1|40506|"})) << ReadFile(d.File("config/system.ini"));

  // Submits that leave the listeners and services as they are keep the daemon
  // running: its stored access word (every bit by default) is not what the page
  // writes back. The same process still answers on the same link once it has
  // saved both.
  page.ResetAndRefresh();
  ASSERT_TRUE(page.Submit(false));
  page.logDays->setValue(46);
  ASSERT_TRUE(page.Submit(false));
  EXPECT_TRUE(SavedSoon(d, {"loginfo=46|"})) << ReadFile(d.File("config/system.ini"));
  EXPECT_EQ(::waitpid(d.install.Pid(), nullptr, WNOHANG), 0) << "the daemon restarted";
  EXPECT_TRUE(c->GetSettings());
  EXPECT_EQ(d.watch.lostLinks, 0);

  // Reboot Now hands the daemon over to the updater, which starts it again.
  page.RebootNow();
  // The old daemon answers until its next pass; its links go before the new one listens.
  for (int i = 0; i < 200 && c->GetSettings(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::unique_ptr<CSrvConnect> again;
  for (int i = 0; i < 200 && !again; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    again = d.Logon();
  }
  ASSERT_TRUE(again) << ReadFile(d.File("daemon.out"));
  EXPECT_FALSE(c->GetSettings());  // the old link is gone
  EXPECT_GE(d.watch.lostLinks, 1);
  c = std::move(again);
  page.SetConnection(c.get());
  page.ResetAndRefresh();

  // Without its port the daemon restarts on its local socket alone.
  page.tcpEnabled->setChecked(false);
  EXPECT_FALSE(page.port->isEnabled());
  SaveShot(&page, "qorcfg_tcp_off");
  ASSERT_TRUE(page.Submit(false));
  // The old daemon answers until its next pass: the port goes away, then the socket answers.
  bool portGone = false;
  for (int i = 0; i < 200 && !portGone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    portGone = d.Logon(false) == nullptr;
  }
  EXPECT_TRUE(portGone);
  std::unique_ptr<CSrvConnect> local;
  for (int i = 0; i < 200 && !local; ++i) {
    local = d.Logon(true);
    if (!local) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(local) << ReadFile(d.File("daemon.out")) << ReadFile(d.File("config/system.ini"));
  s = Settings(*local);
  EXPECT_EQ(uint32_t{s.access} & 0x1Fu, 0x1Au);
  EXPECT_FALSE(d.Logon(false));
}

}  // namespace
