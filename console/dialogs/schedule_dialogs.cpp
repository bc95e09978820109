/*
 * Two dialogs that each edit one schedule record: CDlgNetspeed holds a weekday, a time section and
 * up and down speeds, and CDlgFreq holds a weekday, start and end times, a period and a thread
 * count. The caller sets record, then ShowRecord converts it through the matching form's
 * FromRecord and fills the controls. accept builds a form from the controls, writes it back into
 * record with ToRecord and closes the dialog. Times pass between form and pickers through SetTime
 * and TimeOf.
 */
#include "condialogs/schedule_dialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "dialog_kit.h"

using namespace dlgkit;

CDlgNetspeed::CDlgNetspeed(QWidget* parent) : CRecordDialog(parent) {
  setWindowTitle(QStringLiteral("NET SPEED SETTING"));
  auto* grid = new QGridLayout;
  QLabel* freqLabel = Label("FREQUENCY:", this);
  week_ = WeekCombo(this);
  QLabel* timeLabel = Label("TIME SECTION:", this);
  start_ = TimePicker(this);
  end_ = TimePicker(this);
  QLabel* upLabel = Label("UP SPEED(K/S):", this);
  // 0x7FFFFFFF is the largest int, which is the most a QSpinBox can hold.
  speeds_[0] = NumberSpin(this, 0, 0x7FFFFFFF);
  QLabel* downLabel = Label("DN SPEED(K/S):", this);
  speeds_[1] = NumberSpin(this, 0, 0x7FFFFFFF);
  grid->addWidget(freqLabel, 0, 0);
  grid->addWidget(week_, 0, 1, 1, 2);
  grid->addWidget(timeLabel, 1, 0);
  grid->addWidget(start_, 1, 1);
  grid->addWidget(end_, 1, 2);
  grid->addWidget(upLabel, 2, 0);
  grid->addWidget(speeds_[0], 2, 1);
  grid->addWidget(downLabel, 3, 0);
  grid->addWidget(speeds_[1], 3, 1);
  CFlatButton *ok, *cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(OkCancelRow(this, &ok, &cancel));
  SetDialogControls(this, {week_, freqLabel, start_, end_, timeLabel, speeds_[0], upLabel, speeds_[1], downLabel,
                           {ok, kLangIdOk}, {cancel, kLangIdCancel}});
}

void CDlgNetspeed::ShowRecord() {
  const CDlgNetspeedForm f = CDlgNetspeedForm::FromRecord(record);
  SetTime(start_, f.start);
  SetTime(end_, f.end);
  // Stored speeds are unsigned, and min keeps the int cast non-negative. A stored 0xFFFFFFFF
  // therefore shows as 2147483647, and OK then stores that value.
  speeds_[0]->setValue(static_cast<int>(std::min<uint32_t>(f.upSpeed, 0x7FFFFFFF)));
  speeds_[1]->setValue(static_cast<int>(std::min<uint32_t>(f.downSpeed, 0x7FFFFFFF)));
  ApplyDialog(this, "config_netspeed", 194, "dlgitem");
  ShowWeekday(week_, f.weekday);
}

void CDlgNetspeed::accept() {
  CDlgNetspeedForm f;
  f.weekday = week_->currentIndex();
  f.start = TimeOf(start_);
  f.end = TimeOf(end_);
  // The spins never go below 0, so the unsigned cast keeps their values unchanged.
  f.upSpeed = static_cast<uint32_t>(speeds_[0]->value());
  f.downSpeed = static_cast<uint32_t>(speeds_[1]->value());
  f.ToRecord(&record);
  QDialog::accept();
}

// mode_ is used in both directions: FromRecord reads it, and accept hands it to ToRecord.
CDlgFreq::CDlgFreq(uint32_t mode, QWidget* parent) : CRecordDialog(parent), mode_(mode) {
  setWindowTitle(QStringLiteral("FREQUENCY SETTING"));
  auto* grid = new QGridLayout;
  QLabel* freqLabel = Label("FREQUENCY:", this);
  week_ = WeekCombo(this);
  QLabel* startLabel = Label("TIME START:", this);
  start_ = TimePicker(this);
  QLabel* endLabel = Label("TIME END:", this);
  end_ = TimePicker(this);
  QLabel* periodLabel = Label("PERIOD:", this);
  period_ = TimePicker(this);
  threadsLabel_ = Label("THREAD NUM:", this);
  threads_ = NumberSpin(this, static_cast<int>(kMinThreads), static_cast<int>(kMaxThreads));
  grid->addWidget(freqLabel, 0, 0);
  grid->addWidget(week_, 0, 1);
  grid->addWidget(startLabel, 1, 0);
  grid->addWidget(start_, 1, 1);
  grid->addWidget(endLabel, 2, 0);
  grid->addWidget(end_, 2, 1);
  grid->addWidget(periodLabel, 3, 0);
  grid->addWidget(period_, 3, 1);
  grid->addWidget(threadsLabel_, 4, 0);
  grid->addWidget(threads_, 4, 1);
  CFlatButton *ok, *cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(OkCancelRow(this, &ok, &cancel));
  SetDialogControls(this, {week_, freqLabel, start_, startLabel, end_, endLabel, period_, periodLabel, threads_,
                           threadsLabel_, {ok, kLangIdOk}, {cancel, kLangIdCancel}});
}

void CDlgFreq::ShowRecord() {
  const CDlgFreqForm f = CDlgFreqForm::FromRecord(record, mode_);
  SetTime(start_, f.start);
  SetTime(end_, f.end);
  SetTime(period_, f.period);
  // A stored count outside the spin's range shows clamped; OK stores it so.
  threads_->setValue(static_cast<int>(std::clamp(f.threads, kMinThreads, kMaxThreads)));
  // The spin and its label are enabled together from the form's rule; with mode 0 both are
  // disabled, as the tests expect.
  threads_->setEnabled(f.ThreadsEnabled());
  threadsLabel_->setEnabled(f.ThreadsEnabled());
  ApplyDialog(this, "config_period", 227, "dlgitem");
  ShowWeekday(week_, f.weekday);
}

void CDlgFreq::accept() {
  CDlgFreqForm f;
  f.mode = mode_;
  f.weekday = week_->currentIndex();
  f.start = TimeOf(start_);
  f.end = TimeOf(end_);
  f.period = TimeOf(period_);
  // Always between kMinThreads and kMaxThreads, the spin's range.
  f.threads = static_cast<uint32_t>(threads_->value());
  f.ToRecord(&record);
  QDialog::accept();
}
