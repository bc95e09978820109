// Taking GBK texts out of Qt's edits for the records, which store GBK (and
// GB18030 for characters GBK lacks, four bytes each).
// User-interface thread only.
#pragma once
#include <string>
#include <string_view>

class QLineEdit;
class QWidget;

// The widget's text (a line edit, combo box or plain text edit) in GBK; false,
// and the focus on it, when Utf16ToGbk refuses it.
bool TakeGbk(QWidget* edit, std::string* gbk);

// TakeGbk that also tells the operator why: the "nogbk" text of the section
// in the warning box.
bool TakeGbkOrRefuse(QWidget* edit, std::string* gbk, std::string_view section);

// Tells the operator a text does not fit its field: the section's "toolong"
// text in the warning box, then the focus on `focus`. Always false.
bool RefuseTooLong(QWidget* focus, std::string_view section);

// The text of a line edit that fills a fixed record field, whose maxLength is
// the bytes the field holds before its zero. Qt counts characters where the
// field counts bytes (two for a Chinese character, four for one beyond GBK),
// so a text the edit accepts may still not fit: it is refused, never cut, with
// the section's "toolong" text in the warning box and the focus on the edit. A
// text without a form is refused as by TakeGbkOrRefuse.
bool TakeGbkField(QLineEdit* edit, std::string* gbk, std::string_view section);
