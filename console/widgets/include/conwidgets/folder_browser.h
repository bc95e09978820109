// The folder picker: Qt's own folder dialog opened at a start path worked out
// against a base folder; the choice can be given relative to a base folder.
#pragma once
#include <QString>
#include <string>

class QWidget;

class CFolderBrowser {
 public:
  CFolderBrowser(const std::string& base, const std::string& start, QWidget* owner = nullptr);
  virtual ~CFolderBrowser() = default;
  // 1 chosen (ResultPath holds it), 2 cancelled or no path.
  virtual int Browse();
  std::string GetRelativePath(const std::string& base) const;
  const std::string& StartPath() const { return start_; }
  const std::string& ResultPath() const { return result_; }
  static QString Title();

 private:
  std::string start_;
  std::string result_;
  QWidget* owner_;
};
