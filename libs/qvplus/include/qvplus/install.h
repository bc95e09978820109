// The install folder of the server side, against which every data path is
// resolved. QVPlusInitialize runs once at start, before any thread and before
// any other library touches a file; afterwards MAIN_PATH is only read.
#pragma once

// GBK text, '/' separators, trailing '/'. Empty until QVPlusInitialize.
extern char MAIN_PATH[512];

// Sets MAIN_PATH to the install folder (the program's folder, or QORSYS_HOME),
// makes it the current folder and loads the texts of the result codes from
// "language/qorrseng.lng" there. 1 on success; 0 when the folder's name does not
// fit or cannot be converted, or the folder cannot be entered.
int QVPlusInitialize();
