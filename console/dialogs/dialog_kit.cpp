/*
 * Factories for the controls the rule dialogs share, plus conversions between the time and date
 * pickers and the plain PickerTime and PickerDate values. Every widget is created with the given
 * parent, which owns it. The OK row's layout is returned without a parent for the caller to add.
 * ShowWeekday refills a combo built by WeekCombo with texts from the language table.
 */
#include "dialog_kit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTimeEdit>

#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/res_icons.h"

namespace dlgkit {

QHBoxLayout* OkCancelRow(QDialog* dialog, CFlatButton** ok, CFlatButton** cancel) {
  *ok = new CFlatButton(dialog);
  *cancel = new CFlatButton(dialog);
  (*ok)->setText(QStringLiteral("OK"));
  (*cancel)->setText(QStringLiteral("Cancel"));
  (*ok)->SetIcon(LoadResIcon(192), QIcon());
  (*cancel)->SetIcon(LoadResIcon(191), QIcon());
  // &QDialog::accept is virtual, so the click reaches a dialog's own accept override with its
  // validation.
  QObject::connect(*ok, &QToolButton::clicked, dialog, &QDialog::accept);
  QObject::connect(*cancel, &QToolButton::clicked, dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(*ok);
  row->addWidget(*cancel);
  return row;
}

QComboBox* WeekCombo(QWidget* parent) {
  return Combo(parent, {"Every Day", "Every Monday", "Every Tuesday", "Every Wednesday", "Every Thursday",
                        "Every Friday", "Every Saturday", "Every Sunday"});
}

void ShowWeekday(QComboBox* combo, int entry) {
  FillCombo(combo, 8, "table_string", "week", 0);
  // The eight entries are refilled first, then the index is checked against the combo's real
  // count; for example entry 9 or -1 selects entry 0, "Every Day".
  combo->setCurrentIndex(entry >= 0 && entry < combo->count() ? entry : 0);
}

QTimeEdit* TimePicker(QWidget* parent) {
  auto* edit = new QTimeEdit(parent);
  edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  return edit;
}

QDateEdit* DatePicker(QWidget* parent) {
  auto* edit = new QDateEdit(parent);
  edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  // Dates outside 1900-01-01 to 9999-12-31 cannot be shown; a QDateEdit given one keeps a date
  // inside the range.
  edit->setDateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
  return edit;
}

QSpinBox* NumberSpin(QWidget* parent, int minimum, int maximum) {
  auto* spin = new QSpinBox(parent);
  spin->setRange(minimum, maximum);
  return spin;
}

QComboBox* Combo(QWidget* parent, std::initializer_list<const char*> entries) {
  auto* combo = new QComboBox(parent);
  for (const char* e : entries) combo->addItem(QString::fromUtf8(e));
  // The first entry is selected so a new combo never starts with index -1.
  combo->setCurrentIndex(0);
  return combo;
}

QLabel* Label(const char* text, QWidget* parent) { return new QLabel(QString::fromUtf8(text), parent); }

PickerTime TimeOf(const QTimeEdit* edit) {
  const QTime t = edit->time();
  return {t.hour(), t.minute(), t.second()};
}

void SetTime(QTimeEdit* edit, const PickerTime& t) { edit->setTime(QTime(t.hour, t.minute, t.second)); }

PickerDate DateOf(const QDateEdit* edit) {
  const QDate d = edit->date();
  return {d.year(), d.month(), d.day()};
}

void SetDate(QDateEdit* edit, const PickerDate& d) { edit->setDate(QDate(d.year, d.month, d.day)); }

}  // namespace dlgkit
