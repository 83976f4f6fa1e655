// The diagnostic streams and logs, and the debugger hooks behind them.
#include "support/diagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void dump(const char* text) {
  int fd = open("logfile.txt", O_RDWR | O_CREAT | O_APPEND, 0644);
  if (fd < 0) {
    return;  // a log that cannot be opened loses the record, by design
  }
  ssize_t ignored = write(fd, text, strlen(text));
  (void)ignored;
  close(fd);
}

void crasher(void) {
  dump("crasher called.\n");
  exit(0);
}

void debug_log(const char* text) {
  FILE* log = fopen("debug.log", "a");
  if (log == nullptr) {
    return;
  }
  fprintf(log, "pelakite: %s\n", text);
  fclose(log);
}

void debug(const char* text) {
  fputs(text, stdout);
  fflush(stdout);
}

void diag_err(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

void diag_out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
}
