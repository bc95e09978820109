// The application object of the widget tests and their screenshots.
#pragma once
class QWidget;
// Writes the widget's picture as <QV_SHOT_DIR>/<name>.png.
void SaveShot(QWidget* widget, const char* name);
