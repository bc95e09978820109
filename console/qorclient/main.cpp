// qorclient: the transfer-client console of the local daemon.
#include "qorclient/client_console.h"

int main(int argc, char** argv) { return RunClientConsole(argc, argv); }
