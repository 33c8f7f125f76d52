#pragma once

#include <QString>

// Children started by the client look for programs in the client's own
// directory before the search path, as they would on Windows. Puts `dir` at
// the front of this process's PATH (once), which both QProcess's lookup and
// the children inherit.
void prefer_programs_beside(const QString& dir);
