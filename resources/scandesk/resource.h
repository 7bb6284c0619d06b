/* Resource ids of scandesk: dialog templates, menu, accelerators, icons,
 * bitmaps, commands, controls and strings. Included by scandesk.rc and by
 * the program's sources. Plain #defines, so the resource compiler reads it.
 *
 * A dialog control's id is also the id of the string shown as its
 * status-bar hint; the hint strings are listed with the controls.
 * README.md has the table of every id and its use. */
#ifndef SCANDESK_RESOURCE_H
#define SCANDESK_RESOURCE_H

/* ---- Dialog templates ---- */
#define IDD_ABOUT                    1
/* Windows finds a dialog template by resource type and number together, so these numbers need to
   be unique among the dialogs only. Number 16 here is a message box and clashes with no icon,
   bitmap, menu or string. The numbers in the section headings further down, such as "Scan window
   (14)", are these dialog ids. */
#define IDD_OPTIONS                  3
/* The seven option pages run from 4 to 10, but Templates comes last here, while the page icons and
   the page strings place it before Alarm. Adding 97 turns pages 4 to 7 into icons 101 to 104, yet
   Alarm is 8 with icon 106 and Templates is 10 with icon 105. Match page, icon and string by name,
   not by arithmetic. */
#define IDD_OPTIONS_VIRUS            4
#define IDD_OPTIONS_SCAN             5
#define IDD_OPTIONS_LOGS             6
#define IDD_OPTIONS_DETECTION        7
#define IDD_OPTIONS_ALARM            8
#define IDD_OPTIONS_OTHER            9
#define IDD_OPTIONS_TEMPLATES        10
#define IDD_TOOLBAR                  11
#define IDD_VIRUS_LIST               12
#define IDD_SCANNER                  14
#define IDD_MESSAGE_EXCLAMATION      16
/* Both message boxes, 16 and 17, use the control ids IDC_MESSAGE_TEXT and IDC_MESSAGE_IMAGE, so
   the same code can fill either template. A control renumbered in one of them has to be renumbered
   in the other. */
#define IDD_MESSAGE_QUESTION         17
#define IDD_VIRUS_IN_MEMORY          18
#define IDD_VIRUS_IN_FILE            19
#define IDD_VIRUS_IN_BOOT            20
#define IDD_PROCESS_BAR              21
#define IDD_SCANNING                 22
#define IDD_RESULTS                  23
#define IDD_PROCESS_BAR_CANCEL       25
/* Each of the next three ids is its plain counterpart plus 10: memory 18 and 28, file 19 and 29,
   boot sector 20 and 30. The pattern stops there, as IDD_FINAL_ERROR (31) would pair with
   IDD_PROCESS_BAR (21), which is no virus dialog. The controls inside the pairs do not follow it
   either. */
#define IDD_ERR_VIRUS_IN_MEMORY      28
#define IDD_ERR_VIRUS_IN_FILE        29
#define IDD_ERR_VIRUS_IN_BOOT        30
#define IDD_FINAL_ERROR              31
#define IDD_VIRUS_INFORMATION        34
#define IDD_VIRUS_PRINT_OPTIONS      37
#define IDD_USAGE                    38
#define IDD_SCHEDULER                39
#define IDD_BROWSER                  40
#define IDD_DETAILS                  41
#define IDD_DISPLAY_MESSAGE          42
#define IDD_CUSTOMER_HELP            50
#define IDD_INPUT                    51
/* Dialogs whose presence HasExtraDialogs asks for; never shipped. */
#define IDD_EXTRA_FIRST              15023
/* The presence of this template is itself the information, so adding a dialog under 15023 or 15024
   changes what the query finds. Do not take either number for an ordinary dialog, even though no
   template uses it. */
#define IDD_EXTRA_SECOND             15024

/* ---- Menu and accelerators ---- */
#define IDM_MAIN                     1000
/* Menus and accelerator tables are resource types of their own. That is why the main menu can be
   1000 while the string IDS_NO_TREE_MEMORY is 1000 as well: loading a menu never looks in the
   string table. */
#define IDA_MAIN                     1001

/* ---- Icons ---- */
#define IDI_APPLICATION_ICON         1
/* The page icons 101 to 107 stand in the same order as the strings IDS_PAGE_VIRUS to
   IDS_PAGE_OTHER, 10975 apart: icon 101 goes with string 11076 and icon 107 with string 11082. A
   page inserted in the middle of one run but not the other breaks this correspondence. Some
   controls also use 101 to 107, which is harmless because icons are looked up by type. */
#define IDI_PAGE_VIRUS               101
#define IDI_PAGE_SCAN                102
#define IDI_PAGE_LOGS                103
#define IDI_PAGE_DETECTION           104
#define IDI_PAGE_TEMPLATES           105
#define IDI_PAGE_ALARM               106
#define IDI_PAGE_OTHER               107
#define IDI_VIRUS_LIST               110
#define IDI_SCANNER                  112
#define IDI_RESULTS                  113

/* ---- Bitmaps of the scan window's target list ---- */
#define IDB_DRIVE_REMOVABLE          2000
/* These bitmaps are loaded by number. The state images of a zorButton are loaded by name instead
   ("STOP0", "STOP1"), so they need no ids in this list. */
#define IDB_DRIVE_FIXED              2001
#define IDB_DRIVE_OTHER              2002
#define IDB_ARROW_CLOSED             2006
/* In both closed and expanded pairs the expanded picture is the closed one plus 1: arrows 2006 and
   2007, directories 2016 and 2017. Keep the order in mind when renumbering, because swapping two
   numbers still compiles and merely shows the wrong picture. */
#define IDB_ARROW_EXPANDED           2007
#define IDB_ARROW_BLANK              2008
#define IDB_CONNECTOR_LINE           2009
#define IDB_CONNECTOR_TEE            2010
#define IDB_CONNECTOR_CORNER         2011
#define IDB_CHECK_EMPTY              2012
/* The tick box has three pictures, not two, so its state does not fit a plain true or false. From
   2012 to 2014 they run empty, partial, ticked, which places the partial state at 1 and the full
   tick at 2. */
#define IDB_CHECK_PARTIAL            2013
#define IDB_CHECK_TICKED             2014
#define IDB_FILE                     2015
#define IDB_DIRECTORY_CLOSED         2016
#define IDB_DIRECTORY_EXPANDED       2017
#define IDB_FILLER_5                 2026
#define IDB_FILLER_12                2027
#define IDB_FILLER_30                2028

/* ---- Menu and toolbar commands ---- */
#define CM_LOAD_OPTIONS              10000
/* A command number travels in the low 16 bits of the WM_COMMAND wParam, together with the ids of
   child controls. A command must therefore differ from the id of every control whose notifications
   reach the same window. An accelerator with the same number as a menu item sends the same
   command; only the high word differs, 1 for the accelerator and 0 for the menu. */
#define CM_SAVE_OPTIONS              10001
#define CM_LOAD_SCAN_LIST            10002
#define CM_SAVE_SCAN_LIST            10003
#define CM_PRINTER_SETUP             10005
#define CM_NEW_SCAN                  10006
#define CM_VIRUS_LIST                10007
#define CM_OPTIONS                   10008
#define CM_INTERNET                  10009
#define CM_SCHEDULER                 10010
#define CM_HELP_INDEX                10011
#define CM_EXIT                      10012
#define CM_ABOUT                     10013
#define CM_HELP_CONTENTS             10014
#define CM_HELP_ON_HELP              10015
#define CM_MONITOR                   10016
#define CM_MANUAL                    10017
/* This command lies far from the 10000 run, right after the string IDS_CUSTOMER_HELP (11100). Look
   through the string section too before giving a command or control a number near 11100. */
#define CM_CUSTOMER_HELP             11101
#define CM_ARRANGE_ICONS             24364
#define CM_CLOSE_ALL                 24365
#define CM_HELP_CONTEXT_ONE          24366
#define CM_IGNORED                   24367
/* The number before this one, 24369, is not free: 24368 and 24369 belong to controls of the
   browser dialog. The commands and those controls form one run from 24364 to 24370. */
#define CM_UPDATES                   24370

/* ---- The common buttons (zorButton without images) ---- */
#define IDC_CLOSE_BUTTON             9994
/* The class zorButton picks its built-in caption from the control id, so these six numbers are
   fixed by the control library and not only by this program. A button with empty text and id 9995
   shows "No"; after a change to any number outside 9994 to 9999 it would be blank. The text must
   stay empty in the template for the built-in caption to appear. */
#define IDC_NO_BUTTON                9995
#define IDC_YES_BUTTON               9996
#define IDC_HELP_BUTTON              9997
/* This is not the standard IDCANCEL, which is 2, just as IDC_OK_BUTTON is not IDOK, which is 1.
   The dialog manager sends IDCANCEL for the Esc key, so a dialog procedure that tests only for
   9998 does not see that key. */
#define IDC_CANCEL_BUTTON            9998
#define IDC_OK_BUTTON                9999

/* ---- Controls of the dialog layer ---- */
#define IDC_MESSAGE_TEXT             12000   /* message boxes 16, 17 */
#define IDC_MESSAGE_IMAGE            17000
#define IDC_PROCESS_TITLE            11026   /* progress boxes 21, 25 */
/* Both progress boxes, 21 with no cancel button in its name and 25 with one, carry the title and
   the bar under these same ids, so one routine can update either box. */
#define IDC_PROCESS_BAR              13001
/* The number equals IDC_REMOVE. That works because a control id has to be unique only within its
   own dialog, and the customer help dialog is not one of the virus-found dialogs. By the hint rule
   at the top, though, the two controls share the hint string 13300. */
#define IDC_CUSTOMER_TEXT            13300   /* customer help 50 */

/* ---- Toolbar (11) ---- */
#define IDC_TOOLBAR_FRAME            13218

/* ---- Scan window (14) ---- */
#define IDC_TARGET_LIST              13200
/* The numbers 13200 to 13221 are dealt out among the toolbar, the scan window and the scanning
   dialog: 13212 is a scan window button, 13213 a field of the scanning dialog, 13218 the toolbar
   frame. A gap within one section is therefore often taken in another. */
#define IDC_TARGET_SCROLL            13201
#define IDC_SCAN_NOW                 13203
#define IDC_SELECT_FLOPPIES          13210
#define IDC_SELECT_HARD_DRIVES       13211
#define IDC_SELECT_NETWORK_DRIVES    13212
#define IDC_SAVE_DEFAULT_LIST        13217
#define IDC_DRIVES_FRAME             13219
#define IDC_USE_DEFAULT_OPTIONS      13220

/* ---- Scanning dialog (22) ---- */
#define IDC_SCAN_DIRECTORY           13213
#define IDC_SCAN_FILE                13214
#define IDC_LAST_VIRUS               13216
/* The logo of the about box has this number too. The two are in different dialogs, so each lookup
   by GetDlgItem finds its own control, but one hint string serves both. */
#define IDC_ACTIVITY                 13221

/* ---- Virus-found dialogs (18-20, 28-31) ---- */
#define IDC_MEMORY_HEADING           11024
#define IDC_MEMORY_VIRUS_NAME        11025
#define IDC_FOUND_VIRUS_NAME         11040
#define IDC_FOUND_FILE_NAME          11041
#define IDC_FOUND_STATUS             11074
/* The error versions of the dialogs use their own ids for headings and names: the memory heading
   is 11024 in the plain dialog and 11070 in the error one. Code that fills both versions has to
   choose the control id along with the template. The buttons from IDC_REMOVE on are defined only
   once. */
#define IDC_ERR_MEMORY_HEADING       11070
#define IDC_ERR_MEMORY_VIRUS_NAME    11071
#define IDC_ERR_VIRUS_NAME           11072
#define IDC_ERR_FILE_NAME            11073
#define IDC_ERR_BOOT_TEXT            11075
#define IDC_REMOVE                   13300
#define IDC_IGNORE                   13301
#define IDC_STOP                     13302
#define IDC_DELETE                   13305
#define IDC_MORE_INFO                13315

/* ---- Results window (23) and details (41) ---- */
#define IDC_RESULT_BOOT_FOUND        13111
#define IDC_RESULT_FILES_FOUND       13112
#define IDC_RESULT_DIRECTORIES       13114
#define IDC_RESULT_FILES             13115
#define IDC_RESULT_ELAPSED           13116
/* The cleaned counters are in the opposite order to the found ones. Boot is 13111 and files 13112
   among the found, but files is 13121 and boot 13124 among the cleaned, so no fixed offset leads
   from one group to the other. */
#define IDC_RESULT_FILES_CLEANED     13121
#define IDC_RESULT_BOOT_CLEANED      13124
#define IDC_RESULT_LIST              13136
#define IDC_RESULT_CLEANED_LABEL     13144
#define IDC_RESULT_NAME_LABEL        13159
#define IDC_RESULT_VIRUS_LABEL       13160
#define IDC_RESULT_ACTION_LABEL      13161
#define IDC_RESULT_VIRUSES_FRAME     13162
#define IDC_RESULT_SCAN_FRAME        13163
#define IDC_RESULT_BOOT_LABEL        13165
#define IDC_RESULT_FILES_LABEL       13166
#define IDC_RESULT_DIRS_LABEL        13168
#define IDC_RESULT_SCANNED_LABEL     13169
#define IDC_RESULT_DRIVES_LABEL      13173
#define IDC_RESULT_DRIVES            13174
#define IDC_RESULT_FOUND_LABEL       13175
#define IDC_RESULT_ELAPSED_LABEL     13170
#define IDC_RESULT_LIST_FRAME        13178
#define IDC_RESULT_HINT_LABEL        13179
/* The run from 13300 to 13328 is spread over many dialogs: virus-found, options, virus list,
   results, usage, scheduler and details. Search the whole list for a number before using it,
   because the neighbours in this section do not show what is taken. */
#define IDC_PRINT_RESULTS            13317
#define IDC_DETAILS_OBJECT           13326
#define IDC_DETAILS_VIRUS            13327
#define IDC_DETAILS_ACTION           13328

/* ---- About box (1) ---- */
#define IDC_ABOUT_TEXT               11083
#define IDC_ENGINE_VERSION           13266
/* Version and date alternate for the engine, the data and the program, so each date is its version
   plus 1. The run ends at 13271; the next number, 13272, is already the string
   IDS_NO_CUSTOMER_TEXT. */
#define IDC_ENGINE_DATE              13267
#define IDC_DATA_VERSION             13268
#define IDC_DATA_DATE                13269
#define IDC_PROGRAM_VERSION          13270
#define IDC_PROGRAM_DATE             13271
#define IDC_LOGO                     13221

/* ---- Usage dialog (38) ---- */
#define IDC_USAGE_SYNTAX             13318
#define IDC_USAGE_EXAMPLE            13319

/* ---- Options window (3) and pages (4-10) ---- */
#define IDC_PAGE_LIST                101
/* IDC_PRINT_ALL in the print options dialog is also 102. A lookup by id searches only the direct
   children of the given window, so the right dialog handle decides which control is found. */
#define IDC_PAGE_SCROLL              102
#define IDC_OPTIONS_SAVE             13310
#define IDC_OPTIONS_SAVE_DEFAULT     13311
#define IDC_OPTIONS_LOAD             13312
/* The same number as IDC_PAGE_LIST, which belongs to the options window itself. GetDlgItem with
   the options window gives the list, and with a page window it gives the frame, so passing the
   wrong one of the two yields a valid but different control. */
#define IDC_PAGE_FRAME               101     /* every page but Templates */
#define IDC_TEMPLATES_FRAME          12001
/* Five pages give this number a second name of their own, for example IDC_ACTION_ASK on the Virus
   page and IDC_EXCLUDE_EDIT on the Templates page. What 100 means depends on the page that sent
   it, so a handler must know the page before it tests the id. All of them share the one hint
   string 100. */
#define IDC_FIRST_OPTION             100     /* first control of each page */
/* The names for 150 are IDC_OTHER_TYPES, IDC_REPORT_SUMMARY, IDC_RIGOROUS_MEMORY and
   IDC_INCLUDE_DELETE. A switch statement common to several pages cannot list two of them, since
   duplicate case values do not compile. */
#define IDC_SECOND_OPTION            150     /* shared by several pages */
/* Virus page */
#define IDC_ACTION_ASK               100
/* The first choice of this group is 100 and the others are 14001 to 14003, so the group is not a
   run that can be counted through from its first id. The same holds on other pages wherever a name
   stands for 100 or 150. */
#define IDC_ACTION_REPORT            14001
#define IDC_ACTION_REMOVE            14002
#define IDC_ACTION_DELETE            14003
#define IDC_FAILED_ASK               14007
#define IDC_FAILED_IGNORE            14008
#define IDC_FAILED_DELETE            14009
#define IDC_SAMPLES_COPY             14010
#define IDC_SAMPLES_NONE             14012
#define IDC_SAMPLES_DIRECTORY        14013
/* Scan page */
#define IDC_OBJECTS_BOOT             100
#define IDC_FAST_SCAN                14015
#define IDC_SECURE_SCAN              14016
#define IDC_ALL_FILES                14017
#define IDC_SPECIFIC_FILES           14018
#define IDC_OBJECTS_FILES            14019
#define IDC_TYPE_EXE                 14022
#define IDC_TYPE_COM                 14023
#define IDC_TYPE_OVL                 14024
#define IDC_TYPE_OTHER               14025
#define IDC_OTHER_TYPES              150
/* Logs page */
#define IDC_REPORT_PRINTER           100
#define IDC_REPORT_ALL               14027
#define IDC_REPORT_INFECTED          14028
#define IDC_REPORT_NAMED             14032
#define IDC_REPORT_DATED             14033
#define IDC_REPORT_OVERWRITE         14034
#define IDC_REPORT_APPEND            14035
#define IDC_REPORT_FILE              14037
#define IDC_REPORT_DIRECTORY         14042
#define IDC_REPORT_NAME              14043
#define IDC_REPORT_SUMMARY           150
/* Detection page */
#define IDC_DETECT_TROJANS           100
#define IDC_DETECT_JOKES             14045
#define IDC_DETECT_DROPPERS          14046
#define IDC_DETECT_REVIEWER          14050
#define IDC_RIGOROUS_BOOT            14054
#define IDC_RIGOROUS_FILE            14055
#define IDC_RIGOROUS_THOROUGH        14056
#define IDC_MEMORY_CONVENTIONAL      14057
#define IDC_MEMORY_UPPER             14058
#define IDC_MEMORY_EXTENDED          14059
#define IDC_HEURISTIC                14064
/* The other rigorous options are 14054 to 14056, while this one has the shared number 150. A loop
   over that run leaves the memory option out. */
#define IDC_RIGOROUS_MEMORY          150
/* Alarm page */
#define IDC_ALARM_REBOOT             14101
#define IDC_ALARM_BEEP               14102
#define IDC_ALARM_MESSAGE            14103
#define IDC_ALARM_TEXT               14104
/* Other page */
#define IDC_OUTDATED_WARN            14113
#define IDC_OUTDATED_MONTHS          14114
/* Templates page */
#define IDC_EXCLUDE_EDIT             100
#define IDC_EXCLUDE_ADD              14120
#define IDC_EXCLUDE_DELETE           14121
/* The include and exclude controls do not mirror each other by a fixed distance: add is 14120 and
   14122, the list 14123 and 14124, edit 100 and 14125, delete 14121 and 150. Name each control
   explicitly when the two halves are handled alike. */
#define IDC_INCLUDE_ADD              14122
#define IDC_EXCLUDE_LIST             14123
#define IDC_INCLUDE_LIST             14124
#define IDC_INCLUDE_EDIT             14125
#define IDC_INCLUDE_DELETE           150

/* ---- Virus list (12), information (34), print options (37) ---- */
#define IDC_SEARCH_LABEL             11005
#define IDC_NAME_LABEL               11029
#define IDC_VIRUS_NAMES              13250
#define IDC_VIRUS_SCROLL             13251
#define IDC_SEARCH_EDIT              13252
#define IDC_PRINT_VIRUSES            13314
#define IDC_INFO_NAME                15100
#define IDC_INFO_DESCRIPTION         15101
#define IDC_INFO_OBJECTS             15102
#define IDC_INFO_IN_THE_WILD         15103
#define IDC_INFO_TYPE                15104
#define IDC_INFO_RESIDENT            15105
#define IDC_INFO_SIZE                15106
/* The information dialog and its strings are interleaved: controls have 15100 to 15106, 15116,
   15117 and 15130, and strings fill most of the numbers between. Since hints are looked up by
   control id, a new control placed on one of those strings would show it as its hint. */
#define IDC_INFO_PREVIOUS            15116
#define IDC_INFO_NEXT                15117
#define IDC_INFO_VERSION             15130
#define IDC_PRINT_ALL                102
/* The scheduler title is 103 as well, in another dialog. Within this dialog 102 to 107 are all
   taken, with the frames at 104 and 107 between the choices. */
#define IDC_PRINT_CURRENT            103
#define IDC_PRINT_ITEMS_FRAME        104
#define IDC_PRINT_SUMMARY            105
#define IDC_PRINT_DETAILED           106
#define IDC_PRINT_INFO_FRAME         107

/* ---- Scheduler dialog (39) ---- */
#define IDC_SCHEDULER_TITLE          103
#define IDC_ADD_SCAN_JOB             13320
#define IDC_VIEW_JOBS                13321
#define IDC_JOB_OPTIONS              13322
#define IDC_JOB_SCAN_LIST            13323
/* The browse buttons are in the reverse order of the fields they are named after: the options
   field 13322 goes with button 13325, and the scan list field 13323 with button 13324. Adding a
   constant to the field id would open the wrong choice. */
#define IDC_BROWSE_SCAN_LIST         13324
#define IDC_BROWSE_OPTIONS           13325

/* ---- Browser dialog (40) ---- */
#define IDC_BROWSE_BROWSER           24368
#define IDC_BROWSER_PATH             24369

/* ---- Text-input dialog (51) ---- */
#define IDC_INPUT_PROMPT             15018
#define IDC_INPUT_TEXT               15019

/* ---- Wait box (42) ---- */
#define IDC_WAIT_TEXT                12114

/* ---- Strings (hints have the ids of their controls, above) ---- */
#define IDS_NO_TREE_MEMORY           1000
/* String ids form a single number space for messages and control hints, and the resource compiler
   rejects a second string with the same id. A new message therefore needs a number that is neither
   another string nor a control with a hint. */
#define IDS_ERROR                    11001
#define IDS_TOOLBAR_NAME             11002
#define IDS_VIRUS_LIST               11003
#define IDS_OPTIONS_NAME             11011
#define IDS_OPTIONS                  11013
#define IDS_OPTIONS_VIRUS            11014
#define IDS_OPTIONS_SCAN             11015
#define IDS_OPTIONS_LOGS             11016
#define IDS_OPTIONS_DETECTION        11017
#define IDS_OPTIONS_TEMPLATES        11019
#define IDS_OPTIONS_ALARM            11020
#define IDS_OPTIONS_OTHER            11021
#define IDS_SCANNING_MEMORY          11022
#define IDS_LOADING_DATA             11023
#define IDS_BAR_WINDOW               11031
#define IDS_SCANNER                  11032
#define IDS_ABOUT                    11033
#define IDS_WARNING                  11043
#define IDS_PROGRAM_MODIFIED         11044
#define IDS_INTEGRITY_WINDOW         11045
#define IDS_INTEGRITY_CHECK          11046
#define IDS_SET_FLAGS_FAILED         11047
#define IDS_SCAN_RESULTS             11051
#define IDS_CANNOT_OPEN_PROGRAM      11058
#define IDS_NO_DRIVE_SELECTED        11059
#define IDS_LIST_OF_VIRUSES          11060
#define IDS_RESULTS_REPORT_TITLE     11061
#define IDS_SCANNING_UPPER_MEMORY    11063
#define IDS_SCANNING_EXTENDED_MEMORY 11065
#define IDS_PAGE_VIRUS               11076
#define IDS_PAGE_SCAN                11077
#define IDS_PAGE_LOGS                11078
#define IDS_PAGE_DETECTION           11079
#define IDS_PAGE_TEMPLATES           11080
#define IDS_PAGE_ALARM               11081
#define IDS_PAGE_OTHER               11082
#define IDS_SCANNER_SCANNING         11085
#define IDS_SCANNER_NOT_ACTIVE       11087
#define IDS_SCANNER_NUMBER           11088
#define IDS_NO_WEB_ADDRESS           11093
#define IDS_RESULTS_OF               11094
#define IDS_BAD_WEB_ADDRESS          11095
#define IDS_CUSTOMER_HELP            11100
#define IDS_PRINT_ALL_QUESTION       11999
#define IDS_CANNOT_CREATE_WINDOW     12001
#define IDS_NO_MEMORY_INITIALIZE     12008
#define IDS_NO_MEMORY_LOAD           12009
#define IDS_INVALID_FLAGS            12011
#define IDS_NO_DATA_FILE             12012
#define IDS_BAD_DATA_FILE            12013
#define IDS_OVERWRITE_QUESTION       12018
#define IDS_CANNOT_OPEN_FILE         12019
/* The status texts come in two runs, 12042 to 12050 and 12097 to 12101, with unrelated messages
   between them. A status code can be added to a base only within one run; 12042 plus 9 is already
   IDS_REBOOT_QUESTION. */
#define IDS_STATUS_CLEAN             12042
#define IDS_STATUS_CANNOT_SCAN       12043
#define IDS_STATUS_COPIED            12044
#define IDS_STATUS_NO_ACTION         12045
#define IDS_STATUS_COPIED_CLEANED    12046
#define IDS_STATUS_CLEANED           12047
#define IDS_STATUS_MOVED             12048
#define IDS_STATUS_DELETED           12049
#define IDS_STATUS_LOGIC_ERROR       12050
#define IDS_REBOOT_QUESTION          12051
#define IDS_NO_CUSTOM_MESSAGE        12052
#define IDS_NO_REPORT_NAME           12053
#define IDS_PAGE_NUMBER              12054
#define IDS_NONE                     12056
#define IDS_REPORT_NAME_NOT_PLAIN    12057
#define IDS_LIST_FULL                12058
#define IDS_NO_REPORT_DIRECTORY      12060
#define IDS_DATA_TOO_OLD             12065
#define IDS_NO_SAMPLES_DIRECTORY     12066
#define IDS_CREATE_DIRECTORY         12068
#define IDS_CREATE_DIRECTORY_FAILED  12069
#define IDS_REPORT_APPEND_FAILED     12076
#define IDS_REPORT_OVERWRITE_FAILED  12077
#define IDS_NO_SPECIFIC_TYPES        12078
#define IDS_DESTRUCTIVE_VIRUS        12079
#define IDS_CANNOT_CURE              12080
#define IDS_CUREABLE                 12081
#define IDS_PRINTER_BUSY             12082
#define IDS_NO_FILE_TYPES            12083
#define IDS_BOOT_HANDLING_FAILED     12085
#define IDS_NOT_OPTIONS_FILE         12087
#define IDS_WORKING                  12089
#define IDS_CANNOT_READ_VIRINFO      12090
#define IDS_IGNORE_QUESTION          12091
#define IDS_TOO_MANY_CHILDREN        12093
#define IDS_NEEDS_WORD               12095
#define IDS_BAD_EXTENSIONS           12096
#define IDS_STATUS_CANNOT_REMOVE     12097
#define IDS_STATUS_NO_REMOVE         12098
#define IDS_STATUS_DESTRUCTIVE       12099
#define IDS_STATUS_CANNOT_DELETE     12100
#define IDS_STATUS_CANNOT_COPY       12101
#define IDS_CANNOT_RUN_SCHEDULER     12102
#define IDS_CANNOT_START_PROGRAM     12103
#define IDS_BAD_JOB_PATH             12104
#define IDS_CANNOT_CREATE_FILE       12105
#define IDS_OPEN_SCAN_LIST           12106
#define IDS_SAVE_SCAN_LIST           12107
#define IDS_OPEN_OPTIONS             12108
#define IDS_SAVE_OPTIONS             12109
/* The order turns round here: the four captions before go scan list first and options second,
   while these two messages go options first. Picking a text by offset from the kind of file would
   swap the messages. */
#define IDS_MISSING_OPTIONS_NAME     12110
#define IDS_MISSING_SCAN_LIST_NAME   12111
#define IDS_CANNOT_OPEN_NAMED_FILE   12112
#define IDS_SAVE_MISSING_SCAN_LIST   12113
/* The number is also that of IDC_WAIT_TEXT, so by the hint rule this string is the one found for
   the text control of the wait box. Renumbering only one of the two breaks that link. */
#define IDS_SERVER_UPDATE_WAIT       12114
#define IDS_SERVER_UPDATE_RESTART    12115
#define IDS_SERVER_UPDATE_FAILED     12116
#define IDS_NO_SCAN_WINDOW           12117
#define IDS_NO_PRINTER               12118
#define IDS_DATA_UPDATE_REFUSED      12119
#define IDS_UPDATE_WAITS             12120
#define IDS_UPDATE_PREVIOUS_HELD     12121
#define IDS_UPDATE_INSTALLED         12122
#define IDS_OPTIONS_RESET            12130
#define IDS_OPTIONS_DAMAGED          12131
#define IDS_BAD_MONTH_COUNT          12132
#define IDS_SETTING_VIRUS_ACTION     12133
#define IDS_SETTING_CANNOT_HANDLE    12134
#define IDS_SETTING_SAMPLES          12135
#define IDS_SETTING_SCANNING_MODE    12136
#define IDS_SETTING_FILES_TO_SCAN    12137
#define IDS_SETTING_REPORT_NAME      12138
#define IDS_SETTING_EXISTING_REPORT  12139
#define IDS_SETTING_HEURISTIC        12140
#define IDS_SETTING_DATE_ORDER       12141
#define IDS_SETTING_TIME_FORMAT      12142
#define IDS_SETTING_MONTH_COUNT      12143
#define IDS_PRINT_OBJECTS            12200
#define IDS_PRINT_VIRUS_HEADING      12201
#define IDS_PRINT_IN_THE_WILD        12202
#define IDS_PRINT_TYPE               12203
#define IDS_PRINT_SIZE               12204
#define IDS_PRINT_RESIDENT           12205
#define IDS_PRINT_DESCRIPTION        12206
#define IDS_PRINT_VERSION            12207
#define IDS_PRINT_NAMES              12208
#define IDS_LOGO_IMAGE               13222
#define IDS_NO_CUSTOMER_TEXT         13272
#define IDS_PRINT_DASHES_42          14200
#define IDS_PRINT_HANDLING_RESULTS   14204
#define IDS_PRINT_SCAN_RESULTS       14206
#define IDS_PRINT_DIRECTORIES        14221
#define IDS_PRINT_FILES_SCANNED      14222
#define IDS_PRINT_ELAPSED            14223
#define IDS_PRINT_VIRUSES_FOUND      14226
#define IDS_PRINT_VIRUSES_CLEANED    14227
#define IDS_PRINT_BOOT               14228
#define IDS_PRINT_FILES              14229
#define IDS_PRINT_DRIVES             14230
#define IDS_REPORT_DASHES_79         15001
#define IDS_REPORT_ENGINE_VERSION    15002
#define IDS_REPORT_ENGINE_DATE       15003
#define IDS_REPORT_DATA_VERSION      15004
#define IDS_REPORT_DATA_DATE         15005
#define IDS_REPORT_SCAN_DATE         15006
#define IDS_REPORT_SCAN_TIME         15007
#define IDS_REPORT_SUMMARY           15008
#define IDS_REPORT_TOTAL_VIRUSES     15009
#define IDS_REPORT_INFECTED_BOOT     15010
#define IDS_REPORT_INFECTED_FILES    15011
#define IDS_REPORT_BOOT_SCANNED      15012
#define IDS_REPORT_DIRS_SCANNED      15013
#define IDS_REPORT_FILES_SCANNED     15014
#define IDS_REPORT_TOTAL_TIME        15017
#define IDS_URL_CAPTION              15020
#define IDS_URL_PROMPT               15021
#define IDS_INFECTS_MBR              15107
#define IDS_INFECTS_COM              15108
#define IDS_INFECTS_EXE              15109
#define IDS_YES                      15110
#define IDS_NO                       15111
#define IDS_APPROXIMATELY            15114
#define IDS_BYTES                    15115
/* The strings for what a virus infects lie in three places: 15107 to 15109, this one, and 15128
   with 15129. The type names, by contrast, are unbroken from 15119 to 15127, directly after this
   string. */
#define IDS_INFECTS_SPECIAL          15118
#define IDS_TYPE_STEALTH             15119
#define IDS_TYPE_TROJAN              15120
#define IDS_TYPE_JOKE                15121
#define IDS_TYPE_DROPPER             15122
#define IDS_TYPE_REVIEWER            15123
#define IDS_TYPE_ENCRYPTED           15124
#define IDS_TYPE_SELF_MODIFYING      15125
#define IDS_TYPE_POLYMORPHIC         15126
#define IDS_TYPE_DESTRUCTIVE         15127
#define IDS_INFECTS_PARTITION_BOOT   15128
#define IDS_INFECTS_FLOPPY_BOOT      15129
#define IDS_TITLE_SUFFIX             16000
#define IDS_SCHEDULER_TITLE          16099

#endif
