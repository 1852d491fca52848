/* The monitor's command parser. Error recovery is the generator's own: on
   a syntax error states are popped until one takes the error token, and
   the first error production reduced ends the parse with its code (their
   order in the grammar decides where two could follow). */

%code requires {
#include <cstdint>
}

%code {
#include <string>

#include "core/lib.h"
#include "monitor/mon_command.h"
#include "monitor/mon_lex.h"
#include "monitor/mon_operand.h"
#include "monitor/monitor.h"

#define yylex mon_scan
#define yyerror mon_parse_error

namespace {

// The code an action or an error production ended the parse with.
int parse_code = MON_PARSE_OK;

void print_registers(int memspace)
{
    const mon_cpu_type &cpu = mon_current_cpu();
    if (cpu.print_registers != nullptr) {
        cpu.print_registers(memspace);
    }
}

void set_register(int id, int32_t value)
{
    const mon_cpu_type &cpu = mon_current_cpu();
    if (cpu.set_register != nullptr) {
        cpu.set_register(mon_default_readspace(), id, static_cast<unsigned int>(value));
    }
}

int32_t guessed(char *digits)
{
    const int32_t value = mon_convert_number(digits, mon_guess_base(digits));
    mem_free(digits);
    return value;
}

}  // namespace

#define END_PARSE(code) \
    do {                \
        parse_code = (code); \
        YYABORT;        \
    } while (0)
}

%union {
    int32_t i;
    char *str;
}

%token <i> H_NUMBER D_NUMBER O_NUMBER B_NUMBER
%token CONVERT_OP B_DATA
%token <str> D_NUMBER_GUESS O_NUMBER_GUESS B_NUMBER_GUESS
%token TRAIL BAD_CMD
%token <i> MEM_OP
%token IF MEM_COMP MEM_DISK8 MEM_DISK9 MEM_DISK10 MEM_DISK11 CMD_SEP REG_ASGN_SEP EQUALS
%token CMD_ENTER_DATA CMD_DISK CMD_ENTER_BIN_DATA CMD_ASSEMBLE CMD_ADD_LABEL CMD_BANK
%token CMD_BLOAD CMD_BLOCK_READ CMD_BREAK CMD_BRMON CMD_BSAVE CMD_BLOCK_WRITE CMD_CHDIR
%token CMD_COMMAND CMD_COMPARE CMD_CONDITION CMD_CPU CMD_DISASSEMBLE CMD_DELETE CMD_DEL_LABEL
%token CMD_DEVICE CMD_DOWN CMD_DUMP CMD_EXIT CMD_FILL CMD_GOTO CMD_HELP CMD_HUNT
%token CMD_TEXT_DISPLAY CMD_IGNORE CMD_IO CMD_KEYBUF CMD_LOAD CMD_LOAD_LABELS CMD_MEM_DISPLAY
%token CMD_CHAR_DISPLAY CMD_MOVE CMD_SPRITE_DISPLAY CMD_NEXT CMD_PLAYBACK CMD_PRINT CMD_QUIT
%token CMD_RADIX CMD_RECORD CMD_REGISTERS CMD_RETURN CMD_SAVE CMD_SAVE_LABELS CMD_SCREEN
%token CMD_SHOW_LABELS CMD_SIDEFX CMD_STEP CMD_STOP CMD_SYSTEM CMD_TRACE CMD_UNTIL CMD_UNDUMP
%token CMD_UP CMD_VERIFY CMD_WATCH CMD_READSPACE CMD_WRITESPACE
%token L_PAREN R_PAREN ARG_IMMEDIATE REG_A REG_X REG_Y COMMA INST_SEP
%token REG_B REG_C REG_D REG_E REG_H REG_L REG_AF REG_BC REG_DE REG_HL REG_IX REG_IY REG_SP
%token REG_IXH REG_IXL REG_IYH REG_IYL
%token CPUTYPE_6502 CPUTYPE_Z80
%token <str> STRING FILENAME R_O_L OPCODE LABEL BANKNAME CPUTYPE
%token <i> REGISTER COMPARE_OP RADIX_TYPE INPUT_SPEC
%token CMD_CHECKPT_ON CMD_CHECKPT_OFF
%token <i> TOGGLE

%type <i> expression plus_term term factor number memspace
%type <str> filename

%destructor { mem_free($$); } <str>

%%

line
    : command_list
    | TRAIL { mon_set_assembly_mode(false); }
    ;

command_list
    : command
    | command_list command
    ;

end_cmd
    : CMD_SEP
    | TRAIL
    | error { END_PARSE(MON_ERR_EXPECT_END_CMD); }
    ;

filename
    : FILENAME
    | error {
          $$ = nullptr;
          END_PARSE(MON_ERR_EXPECT_FILENAME);
      }
    ;

command
    : BAD_CMD { END_PARSE(MON_ERR_BAD_CMD); }
    | CMD_EXIT end_cmd {
          mon_set_exit_request(1);
          YYACCEPT;
      }
    | CMD_QUIT end_cmd {
          mon_set_exit_request(2);
          YYACCEPT;
      }
    | CMD_PRINT expression end_cmd { mon_out("\t%d\n", $2); }
    | CONVERT_OP expression end_cmd { mon_print_convert($2); }
    | CMD_RADIX end_cmd { mon_show_radix(); }
    | CMD_RADIX RADIX_TYPE end_cmd { mon_change_radix($2); }
    | CMD_DEVICE memspace end_cmd { mon_change_device($2); }
    | CMD_SIDEFX end_cmd { mon_show_sidefx(); }
    | CMD_SIDEFX TOGGLE end_cmd { mon_change_sidefx($2); }
    | CMD_KEYBUF R_O_L end_cmd {
          mon_keyboard_feed($2);
          mem_free($2);
      }
    | CMD_SYSTEM R_O_L end_cmd {
          mon_system_command($2);
          mem_free($2);
      }
    | CMD_CPU CPUTYPE end_cmd {
          mon_change_cpu_type($2);
          mem_free($2);
      }
    | CMD_ENTER_BIN_DATA end_cmd { mon_enter_bin_data(); }
    | CMD_HELP end_cmd { mon_print_help(nullptr); }
    | CMD_HELP R_O_L end_cmd {
          mon_print_help($2);
          mem_free($2);
      }
    | CMD_DUMP filename end_cmd {
          mon_snapshot_command($2, true);
          mem_free($2);
      }
    | CMD_UNDUMP filename end_cmd {
          mon_snapshot_command($2, false);
          mem_free($2);
      }
    | CMD_PLAYBACK filename end_cmd {
          mon_request_playback($2);
          mem_free($2);
      }
    | CMD_REGISTERS end_cmd { print_registers(mon_default_readspace()); }
    | CMD_REGISTERS memspace end_cmd { print_registers($2); }
    | CMD_REGISTERS register_list end_cmd
    ;

register_list
    : register_assignment
    | register_list REG_ASGN_SEP register_assignment
    ;

register_assignment
    : REGISTER EQUALS number { set_register($1, $3); }
    ;

memspace
    : MEM_COMP { $$ = MON_SPACE_COMPUTER; }
    | MEM_DISK8 { $$ = MON_SPACE_DISK8; }
    | MEM_DISK9 { $$ = MON_SPACE_DISK9; }
    | MEM_DISK10 { $$ = MON_SPACE_DISK10; }
    | MEM_DISK11 { $$ = MON_SPACE_DISK11; }
    ;

/* The scanner reads "+" with digits after it as a decimal number; after an
   operand that is the addition of the number, so 1+2*3 is 7. */
expression
    : expression '+' term { $$ = mon_expr_add($1, $3); }
    | expression '-' term { $$ = mon_expr_sub($1, $3); }
    | expression plus_term { $$ = mon_expr_add($1, $2); }
    | term
    ;

plus_term
    : D_NUMBER
    | plus_term '*' factor { $$ = mon_expr_mul($1, $3); }
    | plus_term '/' factor { $$ = mon_expr_div($1, $3); }
    ;

term
    : term '*' factor { $$ = mon_expr_mul($1, $3); }
    | term '/' factor { $$ = mon_expr_div($1, $3); }
    | factor
    ;

factor
    : number
    | '(' expression ')' { $$ = $2; }
    | '(' expression error {
          $$ = 0;
          END_PARSE(MON_ERR_MISSING_CLOSE_PAREN);
      }
    ;

number
    : H_NUMBER
    | D_NUMBER
    | O_NUMBER
    | B_NUMBER
    | B_NUMBER_GUESS { $$ = guessed($1); }
    | O_NUMBER_GUESS { $$ = guessed($1); }
    | D_NUMBER_GUESS { $$ = guessed($1); }
    ;

%%

int mon_parse_line(const char *line)
{
    // The scanner's buffer: the line, a newline and two NUL bytes.
    std::string text = line;
    text += '\n';
    text.push_back('\0');
    text.push_back('\0');
    mon_lex_set_line(text.data(), text.size());

    parse_code = MON_PARSE_OK;
    const int result = yyparse();
    int code = MON_PARSE_OK;
    if (result == 2) {
        code = MON_ERR_STACK;
    } else if (result != 0) {
        code = parse_code != MON_PARSE_OK ? parse_code : MON_ERR_SYNTAX;
    }
    if (code != MON_PARSE_OK) {
        mon_out("ERROR -- %s", mon_parse_error_message(code));
        mon_out("  %s\n", line);
        mon_out("%*s  ^\n", mon_lex_token_column(), "");
        mon_set_assembly_mode(false);
        mon_lex_new_command();
    }
    mon_lex_release_line();
    return code;
}
