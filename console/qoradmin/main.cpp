// qoradmin: the administration console.
#include "qoradmin/admin_console.h"

int main(int argc, char** argv) { return RunAdminConsole(argc, argv); }
