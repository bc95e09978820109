// A list header whose columns keep their widths while locked.
#pragma once
#include <QHeaderView>

class CLockHeaderCtrl : public QHeaderView {
 public:
  explicit CLockHeaderCtrl(QWidget* parent = nullptr);
  void SetLock(bool lock);
  bool IsLocked() const { return locked_; }

 private:
  bool locked_ = false;
};
