// Answers the modal windows a console test opens, so the test goes on.
#pragma once
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QObject;
class QWidget;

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

// The recorded boxes' texts without their captions, in one line.
std::string BoxTexts(const std::vector<QString>& boxes);

// The boxes an action showed, each answered with OK.
std::vector<QString> BoxesDuring(const std::function<void()>& action);
