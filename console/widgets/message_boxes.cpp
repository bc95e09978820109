/*
 * Creates modal message boxes whose captions and OK/Cancel labels come from the cached language
 * table. The Make functions return a box that has not been run yet, so a caller can adjust it. The
 * Show functions run the box at once.
 */
#include "conwidgets/message_boxes.h"

#include <QAbstractButton>
#include <QMessageBox>

#include "concore/lang_table.h"
#include "conwidgets/lang_apply.h"

namespace {

std::unique_ptr<QMessageBox> MakeBox(QMessageBox::Icon icon, const std::string& caption, const QString& text,
                                     QMessageBox::StandardButtons buttons) {
  auto box = std::make_unique<QMessageBox>(icon, ShownText(caption), text, buttons);
  // Plain text, so markup in the message is shown literally.
  box->setTextFormat(Qt::PlainText);
  // A button exists only if it was requested, so a box with OK alone skips the Cancel relabel.
  if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->setText(ShownText(LangCached().ok));
  if (QAbstractButton* cancel = box->button(QMessageBox::Cancel)) cancel->setText(ShownText(LangCached().cancel));
  return box;
}

}  // namespace

std::unique_ptr<QMessageBox> MakeConfirmBox(const QString& text) {
  return MakeBox(QMessageBox::Question, LangCached().prompt, text, QMessageBox::Ok | QMessageBox::Cancel);
}

std::unique_ptr<QMessageBox> MakePromptBox(const QString& text) {
  return MakeBox(QMessageBox::Warning, LangCached().error, text, QMessageBox::Ok);
}

std::unique_ptr<QMessageBox> MakeOverMaxBox(int number) {
  // Formats the text as "<over-max text> : <number> !", for example "... : 5 !".
  return MakePromptBox(QStringLiteral("%1 : %2 !").arg(ShownText(LangCached().overMax)).arg(number));
}

// Any result other than OK, such as Cancel or closing the box, gives false.
bool ShowConfirmBox(const QString& text) { return MakeConfirmBox(text)->exec() == QMessageBox::Ok; }

void ShowPromptBox(const QString& text) { MakePromptBox(text)->exec(); }

void ShowOverMaxBox(int number) { MakeOverMaxBox(number)->exec(); }
