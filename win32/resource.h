// Identifiers shared by win32/tavo.rc and the code.
#pragma once

#define IDR_MENU_C64 101
#define IDI_TAVO 109
#define IDD_ABOUT 110
#define IDR_ACCELERATORS 111
#define IDC_ABOUT_VERSION 1002

#define IDM_EXIT 40001
#define IDM_ABOUT 40002
