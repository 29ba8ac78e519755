// The identifiers of the window's texts in its string table (strings.rc),
// shared by the resource script and the code, so they are preprocessor
// names: the resource compiler reads nothing else. Constants only.
#pragma once

#define IDS_FORM_CAPTION 101
#define IDS_SEARCH 102
#define IDS_STOP 103
#define IDS_STOPPING 104
#define IDS_COLUMNS_GROUP 105
#define IDS_COLUMNS_ONE 106
#define IDS_COLUMNS_TWO 107
#define IDS_SEPARATOR_GROUP 108
#define IDS_SEPARATOR_BACKSLASH 109
#define IDS_SEPARATOR_SLASH 110
#define IDS_LOCATION_GROUP 111
#define IDS_LOCATION_FULL 112
#define IDS_LOCATION_WITH_FOLDER 113
#define IDS_LOCATION_WITHOUT_FOLDER 114
#define IDS_COPY_TO_CLIPBOARD 115
#define IDS_FOLDER_COLUMN 116
#define IDS_FILE_COLUMN 117
#define IDS_STATUS_SEARCHING 118
#define IDS_STATUS_STOPPING 119
#define IDS_STATUS_COMPLETE_ONE 120    // one file found
#define IDS_STATUS_COMPLETE_OTHER 121  // any other count
#define IDS_STATUS_STOPPED 122
#define IDS_FOUND_COUNT_ONE 123  // one file found so far
#define IDS_STATUS_COPIED 124
#define IDS_CLIPBOARD_CANNOT_OPEN 125
#define IDS_CLIPBOARD_REFUSED 126
#define IDS_THREAD_NOT_CREATED 127
#define IDS_OUT_OF_MEMORY 128
#define IDS_CANNOT_GO_ON 129
#define IDS_NOT_A_FOLDER 130
#define IDS_FOLDER_MISSING 131
#define IDS_FOLDER_CANNOT_OPEN 132
#define IDS_MENU_COPY 133
#define IDS_MENU_OPEN_FILE 134
#define IDS_MENU_OPEN_FOLDER 135
#define IDS_CANNOT_OPEN 136
#define IDS_FOUND_COUNT_OTHER 137  // any other count
#define IDS_ELAPSED 138
#define IDS_LIST_NAME 139       // the list's name for screen readers
#define IDS_INDICATOR_NAME 140  // the busy indicator's
#define IDS_SAVE 141
#define IDS_SAVE_TYPE_UTF8 142  // the save dialog's types, in the order of TextEncoding
#define IDS_SAVE_TYPE_UTF8_BOM 143
#define IDS_SAVE_TYPE_UTF16LE 144
#define IDS_SAVE_TYPE_CP932 145
#define IDS_STATUS_SAVED 146
#define IDS_CANNOT_SAVE 147
#define IDS_UNENCODABLE_ONE 148    // one path the encoding cannot hold
#define IDS_UNENCODABLE_OTHER 149  // any other count
#define IDS_UNREADABLE_ONE 150     // one folder left out, after the final status
#define IDS_UNREADABLE_OTHER 151   // any other count
#define IDS_INCLUDE_LABEL 152
#define IDS_EXCLUDE_LABEL 153
#define IDS_INCLUDE_PLACEHOLDER 154  // the fields' cue banners
#define IDS_EXCLUDE_PLACEHOLDER 155
#define IDS_NUMERIC 156
#define IDS_SIZE 157      // the check box
#define IDS_MODIFIED 158  // the check box
#define IDS_SIZE_COLUMN 159
#define IDS_MODIFIED_COLUMN 160
#define IDS_BAD_PATTERN 161
#define IDS_CHOICES_CHANGED 162
#define IDS_LEFT_OUT_ONE 163    // one file the patterns left out, after the final status
#define IDS_LEFT_OUT_OTHER 164  // any other count

#define IDS_FIRST IDS_FORM_CAPTION
#define IDS_LAST IDS_LEFT_OUT_OTHER
