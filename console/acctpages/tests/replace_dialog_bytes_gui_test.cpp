// The replace dialog's texts each fill a 63-byte GBK field. A text past it, or
// with a character the system's text has no form for, keeps the dialog open with a warning
// box and the focus on its edit; a text that just fits is taken byte for byte.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "acctpages/dbs_replace_page.h"
#include "concore/lang_table.h"
#include "field_bytes.h"
#include "modal_answers.h"
#include "qt_expect.h"

namespace {

struct Field {
  QLineEdit* (CDlgTextReplace::*edit)() const;
  std::string CPGDbsReplaceForm::Pair::*taken;
};

const Field kFields[] = {
    {&CDlgTextReplace::OldEdit, &CPGDbsReplaceForm::Pair::oldText},
    {&CDlgTextReplace::NewEdit, &CPGDbsReplaceForm::Pair::newText},
};

TEST(ReplaceDialogBytes, ATextPastItsFieldKeepsTheDialogOpenAndOneThatFitsIsTakenWhole) {
  // The Chinese texts: the built-in ones are English, so a box shows that its section has them.
  ASSERT_TRUE(LangTable().Load("qorrschs.lng", ACCTPAGES_LANGUAGE_DIR));
  const QString fits = FittingText(CPGDbsReplaceForm::kMaxField);
  const std::string fitsGbk = FittingGbk(CPGDbsReplaceForm::kMaxField);
  const struct {
    QString text;
    const char* box;  // the refusal's text; empty when the text is taken
    std::string taken;
  } tries[] = {
      {fits + QStringLiteral("a"), "文本超出了字段的长度(一个汉字占两个位置)", ""},
      {FittingEmojiText(CPGDbsReplaceForm::kMaxField) + QStringLiteral("a"), "文本超出了字段的长度(一个汉字占两个位置)",
       ""},
      {NoFormText(), "文本中有无法保存的字符", ""},
      {fits, "", fitsGbk},
      {FittingEmojiText(CPGDbsReplaceForm::kMaxField), "", FittingEmojiGbk(CPGDbsReplaceForm::kMaxField)},
  };
  for (const Field& f : kFields) {
    {
      // Letters past the field: the edit stops at its bytes, or the dialog refuses them.
      CDlgTextReplace dialog(CPGDbsReplaceForm::Pair{"o", "n"});
      (dialog.*f.edit)()->setText(QString(64, QLatin1Char('a')));
      {
        ModalAnswers answers;
        dialog.accept();
      }
      if (dialog.result() == QDialog::Accepted) {
        EXPECT_EQ(dialog.Pair().*f.taken, std::string(63, 'a'));
      }
    }
    for (const auto& t : tries) {
      const std::string where = (f.edit == &CDlgTextReplace::OldEdit ? "old " : "new ") + t.text.toStdString();
      CDlgTextReplace dialog(CPGDbsReplaceForm::Pair{"o", "n"});
      dialog.show();
      dialog.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog)) << where;
      QLineEdit* edit = (dialog.*f.edit)();
      QLineEdit* other = edit == dialog.OldEdit() ? dialog.NewEdit() : dialog.OldEdit();
      ASSERT_GE(edit->maxLength(), t.text.size()) << where;
      edit->setText(t.text);
      other->setFocus();
      const std::vector<QString> boxes = BoxesDuring([&] { dialog.accept(); });
      EXPECT_EQ(BoxTexts(boxes), t.box) << where;
      if (*t.box) {
        EXPECT_TRUE(dialog.isVisible()) << where;
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << where;
        dialog.activateWindow();
        EXPECT_SOON(QApplication::focusWidget() == edit) << where;
      } else {
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << where;
        EXPECT_EQ(dialog.Pair().*f.taken, t.taken) << where;
      }
    }
  }
}

}  // namespace
