// Moving GBK texts of the forms into and out of Qt's edits.
// User-interface thread only.
#pragma once
#include <QString>
#include <string>

class QWidget;

// The widget's text in GBK; false (and the focus on it) when a character has no GBK form.
bool TakeGbk(QWidget* edit, std::string* gbk);
