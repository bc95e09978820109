/*
 * Reads a line edit's, combo box's or plain text edit's text as GBK, focusing the widget when
 * conversion fails.
 */
#include "ftppages/gbk_edit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "concore/text_boundary.h"

bool TakeGbk(QWidget* edit, std::string* gbk) {
  QString text;
  // Other widget types convert an empty text.
  if (auto* line = qobject_cast<QLineEdit*>(edit)) text = line->text();
  else if (auto* combo = qobject_cast<QComboBox*>(edit)) text = combo->currentText();
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) text = plain->toPlainText();
  if (Utf8ToGbk(text.toStdString(), gbk)) return true;
  edit->setFocus();
  return false;
}

