// Diagnostics: the module's fixed lines on stderr/stdout, the two append-only logs, and the
// debugger hooks. None of these raises or touches a pending Python error, and none needs the
// interpreter's headers, so code below the bindings can report through them.
#pragma once

#include "support/export.h"

PELAKITE_EXPORT void dump(const char* text);
PELAKITE_EXPORT void crasher(void);
PELAKITE_EXPORT void debug_log(const char* text);
PELAKITE_EXPORT void debug(const char* text);

// One diagnostic line (the caller supplies any "\n") on standard error / standard output.
void diag_err(const char* format, ...) __attribute__((format(printf, 1, 2)));
void diag_out(const char* format, ...) __attribute__((format(printf, 1, 2)));
