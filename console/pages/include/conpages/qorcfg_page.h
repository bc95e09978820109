// CPGQorCfg: the daemon settings page (schedules, log keeping, listeners and
// the two transfer services), read with 3002 and written whole with 3003,
// with "Update Now" and "Reboot Now". Submit stays greyed until a read of the
// page's current connection gave a whole record.
#pragma once
#include "conwidgets/my_page.h"
#include "pageforms/qorcfg_form.h"

class CFlatButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

class CPGQorCfg : public CMyPage {
 public:
  explicit CPGQorCfg(QWidget* parent = nullptr);
  void SetLangText() override;
  void RefreshData() override;
  // Submit: false when nothing was sent (greyed, refused or no connection).
  bool Submit(bool showRefusal = true);
  void UpdateNow();
  void RebootNow();

  CPGQorCfgForm TakeForm() const;
  void ShowForm(const CPGQorCfgForm& form);

  QComboBox* updateDay;
  QTimeEdit* updateTime;
  CFlatButton* updateNow;
  QComboBox* rebootDay;
  QTimeEdit* rebootTime;
  CFlatButton* rebootNow;
  QCheckBox* rebootMode;
  QSpinBox* logDays;
  QComboBox* logMode;
  QComboBox* oldLogMode;
  QLineEdit* port;
  QCheckBox* tcpEnabled;
  QLineEdit* pipeName;
  QCheckBox* pipeEnabled;
  QCheckBox* flsEnabled;
  QCheckBox* dbsEnabled;
  CFlatButton* submit;
  CFlatButton* refresh;

 private:
  void ApplyEnableRules();
  QWidget* ControlOf(int id) const;
  const CSrvConnect* readFrom_ = nullptr;  // the connection whose whole record the page shows
};
