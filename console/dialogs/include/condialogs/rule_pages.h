// The rule list pages of the account sheets: each shows one fixed array of
// rule records of an account (CRuleList) in a report list and edits a rule
// in its dialog. The six pages differ only by their family table and dialog;
// CPGNetcards adds the card-policy list and CPGFreqCfg the mode word and the
// default interval of new windows. User-interface thread only.
#pragma once
#include <QPointer>
#include <cstdint>
#include <memory>

#include "conforms/rule_list.h"
#include "conwidgets/my_page.h"

class CFlatButton;
class CReportListCtrl;
class QComboBox;
class QMenu;

class CRuleListPageBase : public CMyPage {
 public:
  CReportListCtrl* List() const { return list_; }
  CFlatButton* Button(int command) const;
  // The page's commands (buttons, menu, double click).
  void OnCommand(int command);
  // The page's context menu with its states, for the caller to run.
  std::unique_ptr<QMenu> BuildMenu();
  // The rule of the selected row, or -1.
  int SelectedRule() const;
  void SelectRow(int row);

 protected:
  CRuleListPageBase(const RuleFamily& family, QWidget* parent);
  // The layout below an optional top widget.
  void BuildLayout(QWidget* top);
  virtual size_t RuleCount() const = 0;
  virtual RuleRowView RuleRow(size_t index) const = 0;
  virtual std::vector<std::string> Titles() const = 0;
  virtual void Add() = 0;
  virtual void Modify(size_t index) = 0;
  virtual void Delete(size_t index) = 0;
  virtual bool Move(size_t index, bool up) = 0;
  void Refill();
  void WriteRow(int row);
  void SetTexts();
  const RuleFamily& family_;
  CReportListCtrl* list_;
  CFlatButton* buttons_[5];  // add, modify, delete, up, down
};

template <class R>
class CRuleListPage : public CRuleListPageBase {
 public:
  const CRuleList<R>& Rules() const { return rules_; }
  void SetLangText() override { SetTexts(); }
  // The page's OK: an own copy goes back to the account's array.
  int SaveData() override {
    rules_.Commit();
    return 1;
  }

 protected:
  CRuleListPage(const RuleFamily& family, R* rules, size_t capacity, QWidget* parent)
      : CRuleListPageBase(family, parent), rules_(family, rules, capacity) {}
  // Runs the rule dialog on *rule; true on OK.
  virtual bool EditRule(R* rule, bool isNew) = 0;
  virtual R NewRule() const { return R{}; }
  size_t RuleCount() const override { return rules_.Count(); }
  RuleRowView RuleRow(size_t index) const override { return rules_.Row(index); }
  std::vector<std::string> Titles() const override { return rules_.Titles(); }
  void Add() override;
  void Modify(size_t index) override;
  void Delete(size_t index) override;
  bool Move(size_t index, bool up) override { return up ? rules_.MoveUp(index) : rules_.MoveDown(index); }
  CRuleList<R> rules_;
};

class CPGIPConfig : public CRuleListPage<tagIPAccess> {
 public:
  CPGIPConfig(tagIPAccess* rules, size_t capacity, QWidget* parent = nullptr);

 protected:
  bool EditRule(tagIPAccess* rule, bool isNew) override;
  tagIPAccess NewRule() const override;
};

class CPGNetspeed : public CRuleListPage<tagNetSpeed> {
 public:
  CPGNetspeed(tagNetSpeed* rules, size_t capacity, QWidget* parent = nullptr);

 protected:
  bool EditRule(tagNetSpeed* rule, bool isNew) override;
  tagNetSpeed NewRule() const override;
};

class CPGNetcards : public CRuleListPage<tagNetcardAccess> {
 public:
  // policy: the account's card-policy byte, written when the page saves.
  CPGNetcards(tagNetcardAccess* rules, size_t capacity, uint8_t* policy, QWidget* parent = nullptr);
  QComboBox* Policy() const { return policy_; }
  void SetLangText() override;
  int SaveData() override;

 protected:
  bool EditRule(tagNetcardAccess* rule, bool isNew) override;
  tagNetcardAccess NewRule() const override;

 private:
  QComboBox* policy_;
  uint8_t* policyValue_;
};

class CPGFreqCfg : public CRuleListPage<tagDataPeriod> {
 public:
  // mode: 1 lets the dialog edit thread counts; interval: a new window's.
  CPGFreqCfg(tagDataPeriod* rules, size_t capacity, uint32_t mode, uint32_t interval, QWidget* parent = nullptr);

 protected:
  bool EditRule(tagDataPeriod* rule, bool isNew) override;
  tagDataPeriod NewRule() const override;

 private:
  uint32_t mode_, interval_;
};

class CPGFilemask : public CRuleListPage<tagFileMask> {
 public:
  CPGFilemask(tagFileMask* masks, size_t capacity, QWidget* parent = nullptr);

 protected:
  bool EditRule(tagFileMask* rule, bool isNew) override;
  tagFileMask NewRule() const override;
};

class CPGAutodel : public CRuleListPage<tagAutoDelInfo> {
 public:
  CPGAutodel(tagAutoDelInfo* rules, size_t capacity, QWidget* parent = nullptr);

 protected:
  bool EditRule(tagAutoDelInfo* rule, bool isNew) override;
  tagAutoDelInfo NewRule() const override;
};
