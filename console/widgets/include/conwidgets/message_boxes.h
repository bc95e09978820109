// The consoles' message boxes, without an owner window, captioned from the
// language table's "table_string" texts.
// Threads: the user-interface thread only.
#pragma once
#include <QString>
#include <memory>

class QMessageBox;

// OK and Cancel with the question icon, caption "prompt": true for OK.
bool ShowConfirmBox(const QString& text);
// OK with the warning icon, caption "error".
void ShowPromptBox(const QString& text);
// "<overmax> : <number> !" as a prompt box.
void ShowOverMaxBox(int number);

// The boxes the three show, for a caller that runs them itself.
std::unique_ptr<QMessageBox> MakeConfirmBox(const QString& text);
std::unique_ptr<QMessageBox> MakePromptBox(const QString& text);
std::unique_ptr<QMessageBox> MakeOverMaxBox(int number);
