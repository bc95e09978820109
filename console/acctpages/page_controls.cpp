/*
 * Builds the line edits, drop-down lists and grid rows the account pages share; each control is
 * created with the given parent, which owns it from then on.
 */
#include "page_controls.h"

namespace acctpages {

QLineEdit* Edit(QWidget* parent, int maxLength, bool secret) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(maxLength);
  if (secret) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QComboBox* List(QWidget* parent, const char* const* texts, int count) {
  auto* combo = new QComboBox(parent);
  for (int i = 0; i < count; ++i) combo->addItem(QString::fromLatin1(texts[i]));
  return combo;
}

// A combo with nothing selected reports -1; that is read as 0, so the caller gets the first entry.
int Selected(const QComboBox* combo) { return combo->currentIndex() < 0 ? 0 : combo->currentIndex(); }

void AddRows(QGridLayout* grid, int* row, std::initializer_list<std::pair<QWidget*, QWidget*>> rows) {
  for (auto [label, field] : rows) {
    if (label) grid->addWidget(label, *row, 0);
    grid->addWidget(field, (*row)++, 1);
  }
}

}  // namespace acctpages
