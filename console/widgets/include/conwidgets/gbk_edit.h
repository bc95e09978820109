// Taking GBK texts out of Qt's edits for the records, which store GBK.
// User-interface thread only.
#pragma once
#include <string>
#include <string_view>

class QWidget;

// The widget's text (a line edit, combo box or plain text edit) in GBK; false,
// and the focus on it, when a character has no GBK form.
bool TakeGbk(QWidget* edit, std::string* gbk);

// TakeGbk that also tells the operator why: the "nogbk" text of the section
// in the warning box.
bool TakeGbkOrRefuse(QWidget* edit, std::string* gbk, std::string_view section);
