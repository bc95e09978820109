// Controls the client accounts' pages build alike. User-interface thread only.
#pragma once
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <initializer_list>
#include <utility>

namespace acctpages {

// maxLength: the bytes of the record field the edit fills, before its zero
// (TakeGbkField refuses a GBK text past it).
QLineEdit* Edit(QWidget* parent, int maxLength, bool secret = false);
// A drop-down list with the built-in entries.
QComboBox* List(QWidget* parent, const char* const* texts, int count);
// The selected entry; the first when none is.
int Selected(const QComboBox* combo);
// Label and field pairs, one a row from *row on; a null label leaves its cell empty.
void AddRows(QGridLayout* grid, int* row, std::initializer_list<std::pair<QWidget*, QWidget*>> rows);

}  // namespace acctpages
