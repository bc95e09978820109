/*
 * Reads text from an edit widget and converts it to GBK for storage. When the text cannot be
 * converted or is too long, it puts focus back on the widget and shows a prompt.
 */
#include "conwidgets/gbk_edit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <utility>

#include "concore/text_boundary.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/message_boxes.h"

bool TakeGbk(QWidget* edit, std::string* gbk) {
  QString text;
  // Widgets of other types give empty text.
  if (auto* line = qobject_cast<QLineEdit*>(edit)) text = line->text();
  else if (auto* combo = qobject_cast<QComboBox*>(edit)) text = combo->currentText();
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) text = plain->toPlainText();
  if (Utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())),
                 gbk))
    return true;
  edit->setFocus();
  return false;
}

bool TakeGbkOrRefuse(QWidget* edit, std::string* gbk, std::string_view section) {
  if (TakeGbk(edit, gbk)) return true;
  ShowPromptBox(LangText(section, "nogbk", QStringLiteral("The text has characters that cannot be stored")));
  edit->setFocus();  // again: the box had it
  return false;
}

bool RefuseTooLong(QWidget* focus, std::string_view section) {
  ShowPromptBox(LangText(section, "toolong",
                         QStringLiteral("The text is longer than its field holds "
                                        "(a Chinese character takes two places)")));
  focus->setFocus();
  return false;
}

bool TakeGbkField(QLineEdit* edit, std::string* gbk, std::string_view section) {
  std::string taken;
  if (!TakeGbkOrRefuse(edit, &taken, section)) return false;
  // maxLength is measured here in GBK bytes, so a Chinese character takes two places; *gbk changes
  // only on success.
  if (taken.size() > static_cast<size_t>(edit->maxLength())) return RefuseTooLong(edit, section);
  *gbk = std::move(taken);
  return true;
}
