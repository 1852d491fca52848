// The string dialog the dialog test runs.
#pragma once

#define IDD_TEST_STRDLG 9001
#define IDC_TEST_STRDLG_EDIT 9002
