// Console output. Standard output is checked, so that a run whose progress lines were
// lost does not end as a success.
#pragma once

// printf to standard output.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One line to standard error, after what standard output holds so far.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Flushes standard output; false, after saying so on standard error, if it failed.
bool finishConsole();
void resetConsole();
