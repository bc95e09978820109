/*
 * Creates the single QApplication for the widget tests as a global googletest environment and
 * gives it a fixed application font. SaveShot writes widget screenshots into QV_SHOT_DIR, or into
 * the working folder when that is unset.
 */
#include "gui_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPixmap>
#include <QWidget>

namespace {

class GuiEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // Static because QApplication keeps referring to argc and argv for its whole lifetime.
    static int argc = 1;
    static char name[] = "console_widgets_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};

const testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace

void SaveShot(QWidget* widget, const char* name) {
  QString dir = qEnvironmentVariable("QV_SHOT_DIR", QStringLiteral("."));
  QDir().mkpath(dir);
  EXPECT_TRUE(widget->grab().save(dir + "/" + name + ".png")) << name;
}
