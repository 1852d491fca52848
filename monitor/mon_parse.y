/* The monitor's command parser. Error recovery is the generator's own: on
   a syntax error states are popped until one takes the error token, and
   the first error production reduced ends the parse with its code (their
   order in the grammar decides where two could follow). */

%code requires {
#include <cstdint>

struct mon_cond_node;
}

%code {
#include <string>

#include "core/lib.h"
#include "monitor/mon_assemble.h"
#include "monitor/mon_breakpoint.h"
#include "monitor/mon_command.h"
#include "monitor/mon_disassemble.h"
#include "monitor/mon_file.h"
#include "monitor/mon_labels.h"
#include "monitor/mon_lex.h"
#include "monitor/mon_memory.h"
#include "monitor/mon_operand.h"
#include "monitor/mon_record.h"
#include "monitor/mon_step.h"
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

void assemble(char *mnemonic, int operand)
{
    const mon_cpu_type &cpu = mon_current_cpu();
    if (cpu.assemble != nullptr) {
        cpu.assemble(mnemonic, operand);
    }
    mem_free(mnemonic);
}

// A number operand of the assembler: zero page up to $FF, else absolute.
int sized_operand(int short_mode, int long_mode, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    return mon_asm_operand(v <= 0xFF ? short_mode : long_mode, v);
}

// A checkpoint number is decimal whatever the radix.
int32_t decimal(char *digits)
{
    const int32_t value = mon_convert_number(digits, 10);
    mem_free(digits);
    return value;
}

// The number of a new checkpoint, its condition set when one was given.
void add_breakpoint(mon_address start, mon_address end, mon_cond_node *condition)
{
    const int number = mon_add_checkpoint(start, end, false, false, false, false);
    if (condition == nullptr) {
        return;
    }
    if (number < 0) {
        mon_delete_conditional(condition);
        return;
    }
    mon_set_checkpoint_condition(number, condition);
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
    uint32_t a;
    char *str;
    struct mon_cond_node *cond;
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

%type <i> expression plus_term term factor number memspace asm_operand
%type <i> unsigned_number lead_expression lead_term lead_factor
%type <a> address opt_address later_address opt_later_address
%type <str> filename opt_bankname
%type <i> checkpoint_num
%type <cond> cond_expr cond_operand


%destructor { mem_free($$); } <str>
%destructor { mon_delete_conditional($$); } <cond>

%%

line
    : command_list
    | assembly_instruction TRAIL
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
    | CMD_ASSEMBLE address {
          mon_address at = $2;
          mon_evaluate_default_space(&at);
          mon_set_assembly_mode(true, at);
          /* The rest of the line is read by the assembler state. */
          mon_lex_new_command();
      } post_assemble
    | CMD_DISASSEMBLE end_cmd { mon_disassemble_lines(mon_no_address, mon_no_address); }
    | CMD_DISASSEMBLE address opt_address end_cmd { mon_disassemble_lines($2, $3); }
    | CMD_MEM_DISPLAY end_cmd { mon_memory_display(mon_default_radix(), mon_no_address, mon_no_address); }
    | CMD_MEM_DISPLAY address opt_address end_cmd { mon_memory_display(mon_default_radix(), $2, $3); }
    | CMD_MEM_DISPLAY RADIX_TYPE address opt_address end_cmd { mon_memory_display($2, $3, $4); }
    | CMD_TEXT_DISPLAY end_cmd { mon_memory_display(MON_DISPLAY_TEXT, mon_no_address, mon_no_address); }
    | CMD_TEXT_DISPLAY address opt_address end_cmd { mon_memory_display(MON_DISPLAY_TEXT, $2, $3); }
    | CMD_CHAR_DISPLAY end_cmd { mon_memory_display_data(mon_no_address, mon_no_address, 8, 8); }
    | CMD_CHAR_DISPLAY address opt_address end_cmd { mon_memory_display_data($2, $3, 8, 8); }
    | CMD_SPRITE_DISPLAY end_cmd { mon_memory_display_data(mon_no_address, mon_no_address, 24, 21); }
    | CMD_SPRITE_DISPLAY address opt_address end_cmd { mon_memory_display_data($2, $3, 24, 21); }
    | CMD_SCREEN end_cmd { mon_display_screen(); }
    | CMD_IO end_cmd { mon_print_io_areas(); }
    | CMD_BANK opt_bankname end_cmd {
          mon_bank(MON_SPACE_DEFAULT, $2);
          mem_free($2);
      }
    | CMD_BANK memspace opt_bankname end_cmd {
          mon_bank($2, $3);
          mem_free($3);
      }
    | CMD_COMPARE address address address end_cmd { mon_memory_compare($2, $3, $4); }
    | CMD_MOVE address address address end_cmd { mon_memory_move($2, $3, $4); }
    | CMD_FILL address address data_list end_cmd { mon_memory_fill($2, $3); }
    | CMD_HUNT address address data_list end_cmd { mon_memory_hunt($2, $3); }
    | CMD_ENTER_DATA address data_list end_cmd { mon_memory_fill($2, mon_no_address); }
    | CMD_ADD_LABEL address LABEL end_cmd {
          mon_add_name_to_symbol_table($2, $3);
          mem_free($3);
      }
    | CMD_DEL_LABEL LABEL end_cmd {
          mon_remove_name_from_symbol_table(MON_SPACE_DEFAULT, $2);
          mem_free($2);
      }
    | CMD_DEL_LABEL memspace LABEL end_cmd {
          mon_remove_name_from_symbol_table($2, $3);
          mem_free($3);
      }
    | CMD_SHOW_LABELS end_cmd { mon_print_symbol_table(MON_SPACE_DEFAULT); }
    | CMD_SHOW_LABELS memspace end_cmd { mon_print_symbol_table($2); }
    | CMD_SAVE_LABELS filename end_cmd {
          mon_save_symbol_table(MON_SPACE_DEFAULT, $2);
          mem_free($2);
      }
    | CMD_SAVE_LABELS memspace filename end_cmd {
          mon_save_symbol_table($2, $3);
          mem_free($3);
      }
    | CMD_LOAD_LABELS filename end_cmd {
          mon_request_playback($2);
          mem_free($2);
      }
    | CMD_LOAD_LABELS memspace filename end_cmd {
          mon_request_playback($3);
          mem_free($3);
      }
    | CMD_BLOCK_READ expression lead_expression opt_later_address end_cmd {
          mon_drive_block_cmd(false, $2, $3, $4);
      }
    | CMD_BLOCK_WRITE expression lead_expression later_address end_cmd {
          mon_drive_block_cmd(true, $2, $3, $4);
      }
    | CMD_DISK R_O_L end_cmd {
          mon_drive_execute_disk_cmd($2);
          mem_free($2);
      }
    | CMD_LOAD filename expression opt_later_address end_cmd {
          mon_file_load($2, $3, $4, false);
          mem_free($2);
      }
    | CMD_BLOAD filename expression opt_later_address end_cmd {
          mon_file_load($2, $3, $4, true);
          mem_free($2);
      }
    | CMD_SAVE filename expression later_address address end_cmd {
          mon_file_save($2, $3, $4, $5, false);
          mem_free($2);
      }
    | CMD_BSAVE filename expression later_address address end_cmd {
          mon_file_save($2, $3, $4, $5, true);
          mem_free($2);
      }
    | CMD_VERIFY filename expression later_address end_cmd {
          mon_file_verify($2, $3, $4);
          mem_free($2);
      }
    | CMD_STEP end_cmd { mon_instructions_step(-1); }
    | CMD_STEP expression end_cmd { mon_instructions_step($2); }
    | CMD_NEXT end_cmd { mon_instructions_next(-1); }
    | CMD_NEXT expression end_cmd { mon_instructions_next($2); }
    | CMD_RETURN end_cmd { mon_instruction_return(); }
    | CMD_UP end_cmd { mon_stack_up(-1); }
    | CMD_UP expression end_cmd { mon_stack_up($2); }
    | CMD_DOWN end_cmd { mon_stack_down(-1); }
    | CMD_DOWN expression end_cmd { mon_stack_down($2); }
    | CMD_GOTO address end_cmd { mon_jump($2); }
    | CMD_RECORD filename end_cmd {
          mon_record_commands($2);
          mem_free($2);
      }
    | CMD_STOP end_cmd { mon_end_recording(); }
    | CMD_CHDIR R_O_L end_cmd {
          mon_change_dir($2);
          mem_free($2);
      }
    | CMD_BREAK end_cmd { mon_print_checkpoints(); }
    | CMD_BREAK address opt_address end_cmd { add_breakpoint($2, $3, nullptr); }
    | CMD_BREAK address opt_address IF cond_expr end_cmd {
          add_breakpoint($2, $3, $5);
      }
    | CMD_UNTIL end_cmd { mon_print_checkpoints(); }
    | CMD_UNTIL address opt_address end_cmd { mon_add_checkpoint($2, $3, false, false, false, true); }
    | CMD_TRACE end_cmd { mon_print_checkpoints(); }
    | CMD_TRACE address opt_address end_cmd { mon_add_checkpoint($2, $3, true, false, false, false); }
    | CMD_WATCH end_cmd { mon_print_checkpoints(); }
    | CMD_WATCH address opt_address end_cmd { mon_add_checkpoint($2, $3, false, true, true, false); }
    | CMD_WATCH MEM_OP address opt_address end_cmd {
          mon_add_checkpoint($3, $4, false, $2 == 0, $2 == 1, false);
      }
    | CMD_CHECKPT_ON checkpoint_num end_cmd { mon_switch_checkpoint(1, $2); }
    | CMD_CHECKPT_ON error { END_PARSE(MON_ERR_EXPECT_CHECKNUM); }
    | CMD_CHECKPT_OFF checkpoint_num end_cmd { mon_switch_checkpoint(0, $2); }
    | CMD_CHECKPT_OFF error { END_PARSE(MON_ERR_EXPECT_CHECKNUM); }
    | CMD_IGNORE checkpoint_num end_cmd { mon_set_ignore_count($2, 1); }
    | CMD_IGNORE checkpoint_num expression end_cmd { mon_set_ignore_count($2, $3); }
    | CMD_IGNORE error { END_PARSE(MON_ERR_EXPECT_CHECKNUM); }
    | CMD_DELETE end_cmd { mon_delete_checkpoint(-1); }
    | CMD_DELETE checkpoint_num end_cmd { mon_delete_checkpoint($2); }
    | CMD_CONDITION checkpoint_num IF cond_expr end_cmd {
          mon_set_checkpoint_condition($2, $4);
      }
    | CMD_CONDITION error { END_PARSE(MON_ERR_EXPECT_CHECKNUM); }
    | CMD_COMMAND checkpoint_num STRING end_cmd {
          mon_set_checkpoint_command($2, $3);
          mem_free($3);
      }
    | CMD_COMMAND checkpoint_num error { END_PARSE(MON_ERR_EXPECT_STRING); }
    | CMD_COMMAND error { END_PARSE(MON_ERR_EXPECT_CHECKNUM); }
    ;

checkpoint_num
    : D_NUMBER_GUESS { $$ = decimal($1); }
    | O_NUMBER_GUESS { $$ = decimal($1); }
    | B_NUMBER_GUESS { $$ = decimal($1); }
    ;

/* Conditions have one precedence and group to the left; a register is the
   default readspace's at the time the condition is read. */
cond_expr
    : cond_expr COMPARE_OP cond_operand { $$ = mon_cond_operation($2, $1, $3); }
    | cond_expr COMPARE_OP error {
          mon_delete_conditional($1);
          $$ = nullptr;
          END_PARSE(MON_ERR_INCOMPLETE_COMPARE_OP);
      }
    | cond_operand
    ;

cond_operand
    : REGISTER { $$ = mon_cond_register(mon_default_readspace(), $1); }
    | number { $$ = mon_cond_number($1); }
    | L_PAREN cond_expr R_PAREN {
          $$ = $2;
          $$->is_parenthesized = true;
      }
    | L_PAREN cond_expr error {
          mon_delete_conditional($2);
          $$ = nullptr;
          END_PARSE(MON_ERR_MISSING_CLOSE_PAREN);
      }
    ;

/* After `a ADDR` the line is read by the assembler state; one instruction
   stays in assembly mode, a list joined by ":" leaves it. */
post_assemble
    : TRAIL
    | assembly_instruction TRAIL
    | assembly_chain TRAIL { mon_set_assembly_mode(false); }
    | assembly_chain assembly_instruction TRAIL { mon_set_assembly_mode(false); }
    ;

assembly_chain
    : assembly_instruction INST_SEP
    | assembly_chain assembly_instruction INST_SEP
    ;

assembly_instruction
    : OPCODE asm_operand { assemble($1, $2); }
    ;

asm_operand
    : %empty { $$ = mon_asm_operand(MON_MODE_IMPLIED, 0); }
    | REG_A { $$ = mon_asm_operand(MON_MODE_ACCUMULATOR, 0); }
    | ARG_IMMEDIATE number { $$ = sized_operand(MON_MODE_IMMEDIATE, MON_MODE_IMMEDIATE_WORD, $2); }
    | number { $$ = sized_operand(MON_MODE_ZERO_PAGE, MON_MODE_ABSOLUTE, $1); }
    | number COMMA REG_X { $$ = sized_operand(MON_MODE_ZERO_PAGE_X, MON_MODE_ABSOLUTE_X, $1); }
    | number COMMA REG_Y { $$ = sized_operand(MON_MODE_ZERO_PAGE_Y, MON_MODE_ABSOLUTE_Y, $1); }
    | L_PAREN number R_PAREN { $$ = mon_asm_operand(MON_MODE_INDIRECT, static_cast<uint32_t>($2)); }
    | L_PAREN number COMMA REG_X R_PAREN {
          $$ = mon_asm_operand(MON_MODE_INDIRECT_X, static_cast<uint32_t>($2));
      }
    | L_PAREN number R_PAREN COMMA REG_Y {
          $$ = mon_asm_operand(MON_MODE_INDIRECT_Y, static_cast<uint32_t>($2));
      }
    ;

address
    : D_NUMBER {
          const int code = mon_address_operand(MON_SPACE_DEFAULT, static_cast<uint32_t>($1), &$$);
          if (code != MON_PARSE_OK) {
              END_PARSE(code);
          }
      }
    | later_address
    ;

/* An expression goes on with a "+" number (D_NUMBER), so an address or a
   second expression right after one cannot begin with it. */
later_address
    : unsigned_number {
          const int code = mon_address_operand(MON_SPACE_DEFAULT, static_cast<uint32_t>($1), &$$);
          if (code != MON_PARSE_OK) {
              END_PARSE(code);
          }
      }
    | memspace number {
          const int code = mon_address_operand($1, static_cast<uint32_t>($2), &$$);
          if (code != MON_PARSE_OK) {
              END_PARSE(code);
          }
      }
    | LABEL {
          const int code = mon_label_operand($1, &$$);
          mem_free($1);
          if (code != MON_PARSE_OK) {
              END_PARSE(code);
          }
      }
    ;

opt_address
    : %empty { $$ = mon_no_address; }
    | address
    ;

opt_later_address
    : %empty { $$ = mon_no_address; }
    | later_address
    ;

lead_expression
    : lead_expression '+' term { $$ = mon_expr_add($1, $3); }
    | lead_expression '-' term { $$ = mon_expr_sub($1, $3); }
    | lead_expression plus_term { $$ = mon_expr_add($1, $2); }
    | lead_term
    ;

lead_term
    : lead_term '*' factor { $$ = mon_expr_mul($1, $3); }
    | lead_term '/' factor { $$ = mon_expr_div($1, $3); }
    | lead_factor
    ;

lead_factor
    : unsigned_number
    | '(' expression ')' { $$ = $2; }
    | '(' expression error {
          $$ = 0;
          END_PARSE(MON_ERR_MISSING_CLOSE_PAREN);
      }
    ;

opt_bankname
    : %empty { $$ = nullptr; }
    | BANKNAME
    ;

data_list
    : data_element
    | data_list data_element
    ;

data_element
    : number { mon_add_number_to_buffer($1); }
    | STRING {
          mon_add_string_to_buffer($1);
          mem_free($1);
      }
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
    : D_NUMBER
    | unsigned_number
    ;

unsigned_number
    : H_NUMBER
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
    // A data list left by a line that failed is not the next one's.
    mon_clear_buffer();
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
