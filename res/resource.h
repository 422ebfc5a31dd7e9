#pragma once
// Resource identifiers of Halvern.DLL.

#define IDR_MANIFEST 2
#define IDR_APPID_SCRIPT 119
#define IDR_CLASS_SCRIPT 120

#define IDS_DESCRIPTION 122
#define IDS_ERROR_CAPTION 127
#define IDS_CONTINUE_QUESTION 128
#define IDS_HELP_FILE 129
