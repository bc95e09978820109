// The help document: the file the language's "helpname" text names in the
// install folder, opened in the desktop's viewer. Help Index and the "Help ..."
// item of every context menu open it. A missing document or a viewer that
// cannot be started is said in a box, never passed over in silence.
// Threads: the user-interface thread only.
#pragma once
#include <QString>

// The document's path for the current language; empty when the language names none.
QString HelpDocumentPath();
// True when the desktop took the document.
bool OpenHelpDocument();
