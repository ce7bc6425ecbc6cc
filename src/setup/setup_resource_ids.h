#pragma once

// The resource identifiers of setup, shared by its resource script and its
// code; plain macros, since the resource compiler reads this header too.

#define IDS_APP_TITLE 103
#define IDM_EXIT 105
#define IDI_SETUP 107
#define IDI_SMALL 108
#define IDC_SETUP 109
