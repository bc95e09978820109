// The console application of the shell tests: one CConsoleApp over a
// temporary install folder (its config/, language/, oemres/ and update/), a
// temporary home and profile folder, and the modal windows the tests answer.
#pragma once
#include <string>

#include "modal_answers.h"

class CConsoleApp;
class QWidget;

CConsoleApp& TestApp();
// The install folder, with a trailing '/'.
const std::string& InstallFolder();
const std::string& HomeFolder();
// Writes <QV_SHOT_DIR>/<name>.png.
void SaveShot(QWidget* widget, const char* name);
