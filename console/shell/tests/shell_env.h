// The console application of the shell tests: one CConsoleApp over a
// temporary install folder (its config/, language/, oemres/ and update/), a
// temporary home and profile folder, and the modal windows the tests answer.
#pragma once
#include <QString>
#include <functional>
#include <string>
#include <vector>

class CConsoleApp;
class QObject;
class QWidget;

CConsoleApp& TestApp();
// The install folder, with a trailing '/'.
const std::string& InstallFolder();
const std::string& HomeFolder();
// Writes <QV_SHOT_DIR>/<name>.png.
void SaveShot(QWidget* widget, const char* name);

// Answers the modal windows that open while it lives: message boxes are
// recorded ("caption|text") and closed with their first button (OK) unless
// the handler takes them; any other modal goes to the handler.
class ModalAnswers {
 public:
  using Handler = std::function<bool(QWidget* modal)>;  // true: handled
  explicit ModalAnswers(Handler handler = {});
  ~ModalAnswers();
  const std::vector<QString>& Boxes() const { return boxes_; }

 private:
  void Poll();
  Handler handler_;
  std::vector<QString> boxes_;
  QObject* timer_;
};
