#pragma once
// Program paths and the diagnostic trace shared by the whole client.

#include <QString>

extern QString EXECUTABLE_PATH;
extern QString UI_PATH;
extern QString IMAGES_PATH;
extern bool debug_output_enabled;

void set_debug_output(bool on);

// printf-style trace on standard output, written only while the debug switch is
// on; it also goes to the log file whenever that is open (app/log_file.h).
void debug_print(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Fills the three path globals from the name the program was started under.
void set_program_paths(const char* program);

// Local 8-bit form of a text, for handing QStrings to printf-style formats.
#define L8(s) (QString(s).toLocal8Bit().constData())
