// What the rule dialogs build alike: OK and Cancel, the weekday list, time,
// date and number controls, and the crossing between the controls' values
// and the forms' plain values. User-interface thread only.
#pragma once
#include <QString>
#include <string>

#include "concore/console_helpers.h"

class CFlatButton;
class QComboBox;
class QDateEdit;
class QDialog;
class QHBoxLayout;
class QLabel;
class QSpinBox;
class QTimeEdit;
class QWidget;

namespace dlgkit {

// OK (icon 192) and Cancel (icon 191) wired to accept and reject, in a row.
QHBoxLayout* OkCancelRow(QDialog* dialog, CFlatButton** ok, CFlatButton** cancel);
// The eight weekday entries with their built-in texts.
QComboBox* WeekCombo(QWidget* parent);
// Refills it from table_string week1..week8 and selects the entry.
void ShowWeekday(QComboBox* combo, int entry);
QTimeEdit* TimePicker(QWidget* parent);
QDateEdit* DatePicker(QWidget* parent);
QSpinBox* NumberSpin(QWidget* parent, int minimum, int maximum);
// A combo box with its built-in entries.
QComboBox* Combo(QWidget* parent, std::initializer_list<const char*> entries);
QLabel* Label(const char* text, QWidget* parent);

PickerTime TimeOf(const QTimeEdit* edit);
void SetTime(QTimeEdit* edit, const PickerTime& t);
PickerDate DateOf(const QDateEdit* edit);
void SetDate(QDateEdit* edit, const PickerDate& d);

inline QString Utf8(const std::string& text) { return QString::fromStdString(text); }
inline std::string Utf8(const QString& text) { return text.toStdString(); }

}  // namespace dlgkit
