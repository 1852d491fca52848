// The monitor's command scanner: one line at a time, token by token.
#pragma once

#include <cstddef>

// Makes a scanner buffer over a copy of the text, which holds the line, a
// newline and two NUL bytes (length counts them all).
void mon_lex_set_line(const char *text, size_t length);
// Deletes the line's buffer after its parse.
void mon_lex_release_line();
// The next token, its value in yylval; 0 at the end of the line.
int mon_scan();
// The next token starts a new command (after an error).
void mon_lex_new_command();
// Columns of the line: where the last token started, and where the next
// one starts.
int mon_lex_token_column();
int mon_lex_column();
// Frees what the scanner keeps between lines.
void mon_lex_shutdown();
