// The administration console program as one call: the application, its main
// window with the server tree and pages, and the event loop. The program's
// main is only this call, so whatever runs it gets the window the operator gets.
// User-interface thread only; one run per process at a time.
#pragma once
#include <functional>

class QWidget;

// Returns the program's exit code. onShown, when set, is called once with the
// shown main window from inside the event loop; it ends the run by closing the
// window or quitting the application as the operator would.
int RunAdminConsole(int argc, char** argv, std::function<void(QWidget*)> onShown = {});
