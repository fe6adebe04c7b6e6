// RUZOZ's data segment: the offsets of its texts, tables and variables, in
// the order of the segment. Each area of the mission shell adds its own
// block here, kept in offset order.
#pragma once
#include <cstdint>

// --- difficulty bytes of the pilot card and the hangar pieces ---
constexpr uint16_t RZ_DIFF_KIND = 0x0054;          // byte by mission kind (4)
constexpr uint16_t RZ_DIFF_ENEMY = 0x0058;         // byte by enemy level (4)
constexpr uint16_t RZ_DIFF_FLIGHT = 0x005C;        // byte by flight option (4)
constexpr uint16_t RZ_DIFF_THEATRE = 0x0060;       // byte by theatre (9)
constexpr uint16_t RZ_HANGAR_PIECES = 0x006A;      // 12-byte blits; the aircraft first
constexpr uint16_t RZ_HANGAR_PIECES2 = 0x0106;     // the second animation's pieces
constexpr uint16_t RZ_HANGAR_FRAMES = 0x0136;      // 18 bytes, FFh none
constexpr uint16_t RZ_HANGAR_FRAMES2 = 0x0148;     // 18 bytes, FFh none

// --- arming tables ---
constexpr uint16_t RZ_ARM_SLOTS = 0x01C4;          // 16 bytes, FFh no weapon
constexpr uint16_t RZ_ARM_BAY_X = 0x01D6;          // u16[8] by bay + 4 x bay option
constexpr uint16_t RZ_ARM_BAY_Y = 0x01E6;          // u16[8]
constexpr uint16_t RZ_ARM_FIXED_TEXT = 0x01F6;     // a bay with the fixed load
constexpr uint16_t RZ_ARM_PIC_POS_HI = 0x021C;     // weapons 11-18: word 21Ch + 2k (x), +20 (y)
constexpr uint16_t RZ_ARM_PIC_POS_LO = 0x0230;     // weapons 1-10: word 230h + 2k (x), +20 (y)

// --- picture names and text of the roster ---
constexpr uint16_t RZ_PIC_NAMES = 0x0CBA;          // u16[]: DGROUP offset of picture n's base name

// --- written orders: headings, mission kind titles, dates, formats ---
constexpr uint16_t RZ_WO_HEADING = 0x06D2;         // centred at (168, 37)
constexpr uint16_t RZ_KIND_TITLES[4] = {0x06F2, 0x070C, 0x0729, 0x073D};
constexpr uint16_t RZ_WO_DEPART_HEADING = 0x076E;
constexpr uint16_t RZ_WO_STANDING_HEADING = 0x07A3;
constexpr uint16_t RZ_WO_LOADS_HEADING = 0x07B8;
constexpr uint16_t RZ_WO_PRIMARY_HEADING = 0x07F0;
constexpr uint16_t RZ_WO_SECONDARY_HEADING = 0x0815;
constexpr uint16_t RZ_WO_OBJECTIVE_HEADING = 0x083C;
constexpr uint16_t RZ_START_MONTH = 0x0882;        // byte + theatre
constexpr uint16_t RZ_START_DAY = 0x088C;          // byte + theatre
constexpr uint16_t RZ_START_YEAR = 0x0896;         // u16 + 2 theatre
constexpr uint16_t RZ_MONTH_NAMES = 0x08A8;        // u16 + 2 month (1..12)
constexpr uint16_t RZ_MONTH_DAYS = 0x08C2;         // byte + month
constexpr uint16_t RZ_OBJ_VERB_1 = 0x08CF, RZ_OBJ_VERB_2 = 0x08DA;
constexpr uint16_t RZ_OBJ_FMT_NAMED = 0x08E2, RZ_OBJ_FMT_UNNAMED = 0x08F2;
constexpr uint16_t RZ_OBJ_FMT_AT = 0x08FC, RZ_OBJ_FMT_BY = 0x0937, RZ_OBJ_END = 0x0949;
constexpr uint16_t RZ_OBJ_FMT_3 = 0x094B, RZ_OBJ_TAIL_3 = 0x098D;
constexpr uint16_t RZ_OBJ_FMT_4 = 0x09BD, RZ_OBJ_TAIL_4 = 0x09F2;
constexpr uint16_t RZ_OBJ_FMT_5 = 0x0A29, RZ_OBJ_FMT_7 = 0x0A89, RZ_OBJ_FMT_6 = 0x0AE7;
constexpr uint16_t RZ_OBJ_FLIGHT_2 = 0x0B6D, RZ_OBJ_FLIGHT_1 = 0x0B7D, RZ_OBJ_FMT_8 = 0x0B7E;

// --- theatre files, clock and grid texts ---
constexpr uint16_t RZ_THEATRE_BASES = 0x0D6A;      // u16[9]: two-letter base name of each theatre
constexpr uint16_t RZ_CLOCK_TARGET = 0x0D7C;       // 6 bytes each: time over the primary target,
constexpr uint16_t RZ_CLOCK_LATER = 0x0D82;        // fifteen minutes later,
constexpr uint16_t RZ_CLOCK_START = 0x0D88;        // the start time
constexpr uint16_t RZ_TARGET_AC_GRID = 0x0D8E;     // grid reference of the target aircraft's site
constexpr uint16_t RZ_EXT_WORLD = 0x0D93;          // extensions of the world, .3DG and .3DT files
constexpr uint16_t RZ_EXT_3DG = 0x0D98;
constexpr uint16_t RZ_EXT_3DT = 0x0D9D;
constexpr uint16_t RZ_GRID_TEMPLATES = 0x0DA5;     // 9 x 5 bytes, four letters and NUL
constexpr uint16_t RZ_THEATRE_ITEM_COLOUR = 0x0DD8; // byte + theatre: its orders item's colour
constexpr uint16_t RZ_ITEM_THEATRE = 0x0DE2;       // byte + orders item 1..9
constexpr uint16_t RZ_ORDER_MARK_X = 0x0DEC;       // u16 + 2 mark place
constexpr uint16_t RZ_ORDER_MARK_Y = 0x0DFA;       // u16 + 2 mark place
constexpr uint16_t RZ_STATUS_TEXTS = 0x0E40;       // u16[3] by pilot status
constexpr uint16_t RZ_ROSTER_CAPTION = 0x0E1B;     // centred at (160, 144)
constexpr uint16_t RZ_MEDAL_FORMATS[6] = {0x0E6D, 0x0E74, 0x0E7B, 0x0E82, 0x0E88, 0x0E8E};
constexpr uint16_t RZ_CARET = 0x0E9E;              // after the rank title, before a key
constexpr uint16_t RZ_CARET_TYPED = 0x0EA0;        // after each key
constexpr uint16_t RZ_OPT_MARK_X = 0x0EA8;         // byte + item
constexpr uint16_t RZ_OPT_MARK_Y = 0x0EB2;         // byte + item
constexpr uint16_t RZ_ROSTER_READ_NAME = 0x0EBF;
constexpr uint16_t RZ_ROSTER_WRITE_NAME = 0x0ECD;
constexpr uint16_t RZ_PAL_BANK_NAME = 0x0ED8;

// --- terrain query tables ---
constexpr uint16_t RZ_CELL_ORIGIN = 0x1054;        // s16 at + 2 dx for a neighbour dx of -1, 0, +1
constexpr uint16_t RZ_NB_DX = 0x105A;              // s16[9]
constexpr uint16_t RZ_NB_DZ = 0x106C;              // s16[9]
constexpr uint16_t RZ_CELL_COUNTS = 0x107E;        // u16[5] cells per side of each level

// --- tooltip panel animation of the orders screen ---
constexpr uint16_t RZ_PANEL_OPEN_FRAMES = 0x10C0;  // 9 frames
constexpr uint16_t RZ_PANEL_CLOSE_FRAMES = 0x10D2; // 7 frames
constexpr uint16_t RZ_PANEL_PIECES = 0x10E0;

// --- colours of the highlighted and normal items (3 bytes each) ---
constexpr uint16_t RZ_RGB_THEATRE = 0x11AC;        // a theatre item of the orders screen
constexpr uint16_t RZ_RGB_OTHER_BAY = 0x11AC;      // a theatre item, a bay not chosen, an alerted ring
constexpr uint16_t RZ_RGB_SITE_HOVER = 0x11AF;     // a hovered briefing site
constexpr uint16_t RZ_RGB_QUIET_RING = 0x11BB;     // the ring of a quiet site
constexpr uint16_t RZ_RGB_HIGHLIGHT = 0x11BE;      // a highlighted dialog button
constexpr uint16_t RZ_RGB_HOVER = 0x11C1;          // a hovered roster row or option
constexpr uint16_t RZ_RGB_NORMAL = 0x11C4;         // a normal dialog button
constexpr uint16_t RZ_RGB_CURRENT = 0x11C7;        // the current pilot's row
constexpr uint16_t RZ_RGB_DISABLED = 0x11CA;       // an item that cannot be chosen
constexpr uint16_t RZ_RGB_ROW = 0x11CD;            // a normal roster row
constexpr uint16_t RZ_RGB_OPTION = 0x11D0;         // a normal option item

constexpr uint16_t RZ_TASK_TABLE = 0x11DA;         // 82 TaskRec of 12 bytes
constexpr uint16_t RZ_WAYPOINTS = 0x15B2;          // 4 x (x, z)
constexpr uint16_t RZ_EMITTERS = 0x15C6;           // 14-byte rows: name, range +8, factor +10, flags +12
constexpr uint16_t RZ_AIRCRAFT_TYPES = 0x1708;     // 32-byte rows
constexpr uint16_t RZ_EMITTERS2 = 0x1AB0;          // 18-byte rows: +0 the range of map mode 2

constexpr uint16_t RZ_RANK_TITLES = 0x1D78;        // u16[7]
constexpr uint16_t RZ_STORE_VALUES = 0x1D86;       // s8 [16 store + object kind]
constexpr uint16_t RZ_ARM_COUNTS = 0x1EC5;         // byte by weapon button: its default count
constexpr uint16_t RZ_STORE_ITEMS = 0x1EC6;        // byte per store: items a bay carries
constexpr uint16_t RZ_EMITTER_SWAP = 0x1EE4;       // per type: u16 stronger, u16 weaker

constexpr uint16_t RZ_TASK_TEXTS = 0x1F24;         // u16 + 2 task

// --- palette queue and current palette ---
constexpr uint16_t RZ_PAL_QUEUE = 0x64A6;          // 10 entries of 6 bytes
constexpr int RZ_PAL_QUEUE_ENTRIES = 10;
constexpr uint16_t RZ_PAL_QUEUE_LEN = 0x64E2;      // byte
constexpr uint16_t RZ_PALETTE = 0x64E3;            // 768 bytes, 6-bit RGB
constexpr uint16_t RZ_PAL_231 = 0x6798;            // colour 231 (232 follows)
constexpr uint16_t RZ_PAL_235 = 0x67A4;            // colour 235

constexpr uint16_t RZ_JOY_X = 0x69B2;              // byte, 128 at rest
constexpr uint16_t RZ_JOY_Y = 0x69B3;

// --- menus and dialogs of the roster ---
constexpr uint16_t RZ_MENU_ARM = 0x6C5A;           // MenuRec: 1-18 weapons, 19-22 bays, 23 hangar, 24 exit
constexpr uint16_t RZ_MENU_BRIEF = 0x6D1E;         // MenuRec: 1-8 fixed buttons, then the site buttons
constexpr uint16_t RZ_BRIEF_SITE_RECTS = 0x6D62;   // the site buttons' rectangles
constexpr uint16_t RZ_MENU_READY = 0x6F42;         // MenuRec of the ready room (5 items)
constexpr uint16_t RZ_MENU_ORDERS = 0x6F6E;        // MenuRec of the orders screen (17 items)
constexpr uint16_t RZ_ORDERS_COUNT = 0x6F71;
constexpr uint16_t RZ_ORDERS_RECTS = 0x6F72;
constexpr uint16_t RZ_ORDERS_RECT_KIND0 = 0x6FD2;  // item 13
constexpr uint16_t RZ_ORDERS_RECT_KIND2 = 0x6FE2;  // item 15
constexpr uint16_t RZ_MENU_OPTIONS = 0x6FFA;       // MenuRec of the pilot options
constexpr uint16_t RZ_MENU_ROSTER = 0x704E;        // MenuRec of the roster
constexpr uint16_t RZ_DLG_ORDERS_MISSION = 0x70AA; // an order changed under a mission set up
constexpr uint16_t RZ_DLG_MISSION_SET = 0x710D;    // a mission is set up
constexpr uint16_t RZ_DLG_KILLED = 0x715F;
constexpr uint16_t RZ_DLG_RETIRED = 0x7244;
constexpr uint16_t RZ_DLG_NOT_WRITTEN = 0x72EA;    // the roster could not be written

constexpr uint16_t RZ_DLG_NO_MISSION = 0x7200;     // launch without a mission
constexpr uint16_t RZ_DLG_LAUNCH = 0x73A8;         // launch confirmation
constexpr uint16_t RZ_BREAK_FLAG = 0x73F2;         // byte, set by the break hook

// --- option texts by value ---
constexpr uint16_t RZ_ENEMY_TEXTS = 0x931E;        // u16[4]
constexpr uint16_t RZ_BAY_TEXTS = 0x94AC;          // u16[2]
constexpr uint16_t RZ_FLIGHT_TEXTS = 0x94F0;       // u16[3]
constexpr uint16_t RZ_CARD_ENEMY_TEXTS = 0x92FA;   // u16[4] of the pilot card
constexpr uint16_t RZ_CARD_FLIGHT_TEXTS = 0x94D0;  // u16[3]
constexpr uint16_t RZ_CARD_KIND_TEXTS = 0x9522;    // u16[4]
constexpr uint16_t RZ_KIND_TIPS = 0x954A;          // u16 + 2 item (13..16)
constexpr uint16_t RZ_STANDING_TEXTS = 0x9781;     // u16 + 2 orders setting
constexpr uint16_t RZ_THEATRE_NAMES = 0x9ABE;      // u16 + 2 theatre
constexpr uint16_t RZ_THEATRE_TIPS = 0x9B29;       // u16 + 2 theatre
constexpr uint16_t RZ_ORDERS_TIPS = 0xA16D;        // u16 + 2 item (10..12)
constexpr uint16_t RZ_CARD_ORDERS_TEXTS = 0xA155;  // u16[3]
constexpr uint16_t RZ_GENERAL_TEXT = 0xA361;       // u16
constexpr uint16_t RZ_STORE_NAMES = 0xA409;        // u16 + 2 store
constexpr uint16_t RZ_ARM_DESCRIPTIONS = 0xA585;   // u16 + 2 k, k 0..20

constexpr uint16_t RZ_SINE = 0xABF8;               // s16[257], fractions of 32768

// --- timer hook ---
constexpr uint16_t RZ_TIMER_HOOKED = 0xADFB;       // byte
constexpr uint16_t RZ_TICK = 0xADFC;               // byte, counted by the timer hook
constexpr uint16_t RZ_RAND_STATE = 0xAE8C;         // dword

// --- toolkit state ---
constexpr uint16_t RZ_BRIEF_UNITS = 0xB284;        // byte: 1 the raw range
constexpr uint16_t RZ_BRIEF_MARKED = 0xB285;       // byte: map mode whose button is marked
constexpr uint16_t RZ_BRIEF_PAIRS = 0xB286;        // 48 x 2 bytes: first and second site
constexpr uint16_t RZ_BRIEF_PAIRS_MAX = 48;
constexpr uint16_t RZ_BRIEF_BUTTONS = 0xB2E6;      // u16: site buttons
constexpr uint16_t RZ_MAP_THEATRE_ITEM = 0xB2E8;   // s8: the briefing map's theatre item
constexpr uint16_t RZ_ANIM_CALLS = 0xB2EA;         // byte
constexpr uint16_t RZ_ANIM_LAST_X = 0xB2EC;        // word x, y, w, h of the last frame's box
constexpr uint16_t RZ_ANIM_LAST_Y = 0xB2EE;
constexpr uint16_t RZ_ANIM_LAST_W = 0xB2F0;
constexpr uint16_t RZ_ANIM_LAST_H = 0xB2F2;        // 0 = nothing drawn
constexpr uint16_t RZ_ANIM_LEFT = 0xB2F4;          // byte, frames left
constexpr uint16_t RZ_POPUP_X = 0xB2F6;
constexpr uint16_t RZ_POPUP_Y = 0xB2F8;
constexpr uint16_t RZ_ANIM_PAGE = 0xB2FA;          // byte
constexpr uint16_t RZ_POPUP_W = 0xB2FC;
constexpr uint16_t RZ_ANIM_FRAME = 0xB2FE;         // word: current frame entry
constexpr uint16_t RZ_ANIM_PIECES = 0xB300;        // word: 12-byte pieces
constexpr uint16_t RZ_POPUP_H = 0xB302;
constexpr uint16_t RZ_FADE_STEPS = 0xB304;         // byte; 0 reads as 15
constexpr uint16_t RZ_LAST_INPUT = 0xB306;         // word, edge detection of the menu poll
constexpr uint16_t RZ_DIALOG_MENU = 0xB308;        // 132 bytes, the running dialog's MenuRec

// --- mission generator's copies and the blob cursor ---
constexpr uint16_t RZ_ORDERS_COPY = 0xB38C;        // the pilot's orders setting,
constexpr uint16_t RZ_THEATRE_COPY = 0xB38E;       // theatre
constexpr uint16_t RZ_BLOB_CURSOR = 0xB390;        // far pointer
constexpr uint16_t RZ_GRID_BUF = 0xB394;           // 5 bytes

// --- orders screen ---
constexpr uint16_t RZ_TOOLTIP_OPEN = 0xB39A;       // byte, 1 once the tooltip panel is open

// --- roster header bytes ---
constexpr uint16_t RZ_ROSTER_HEADER = 0xB39C;      // byte: the current pilot's slot
constexpr uint16_t RZ_ROSTER_HEADER_KEPT = 0xB39D; // byte kept as read

// --- pages, far pointers and contexts ---
constexpr uint16_t RZ_PAGE_SEGS = 0xCAB0;          // u16[5]
constexpr uint16_t RZ_MARK_SPRITE = 0xCABA;        // 12 x 8 option mark
constexpr uint16_t RZ_SPECIAL_UNIT = 0xCABC;       // s16
constexpr uint16_t RZ_ENEMY_COPY = 0xCABE;         // the pilot's enemy level
constexpr uint16_t RZ_MODE13_PTR = 0xCAC0;         // far pointer to 0000:04F4
constexpr uint16_t RZ_HOSTILE_SPRITE = 0xCAC4;
constexpr uint16_t RZ_PILOT_PTR = 0xCACA;          // far pointer to the CommBlock pilot
constexpr uint16_t RZ_THREAT_SITES = 0xCACE;       // u16
constexpr uint16_t RZ_BAY_BYTES = 0xCAD2;          // 4 bytes
constexpr uint16_t RZ_CLASS_GRID = 0xCAD8;         // 256 bytes
constexpr uint16_t RZ_FIRST_RUN_PTR = 0xCBD8;      // far pointer to 0000:04F2
constexpr uint16_t RZ_TARGET_AC_SITE = 0xCBDC;     // u16
constexpr uint16_t RZ_SITES = 0xCBDE;              // SiteRec[75]
constexpr uint16_t RZ_SITES_MAX = 75;
constexpr uint16_t RZ_ICON_SPRITE_D08E = 0xD08E;
constexpr uint16_t RZ_PAL_BANK_PTR = 0xD092;       // far pointer, 9 x 768 bytes
constexpr uint16_t RZ_HOVER = 0xD096;              // byte, hovered item, 0 none
constexpr uint16_t RZ_TAKEOFF_X = 0xD29A;          // s32 world units
constexpr uint16_t RZ_ICON_SPRITE_D29E = 0xD29E;
constexpr uint16_t RZ_MISSION_SET = 0xD2A2;        // byte, a mission is generated
constexpr uint16_t RZ_CLASS_TARGET = 0xD2A6;       // 128 bytes
constexpr uint16_t RZ_TAKEOFF_Z = 0xD326;          // s32 world units
constexpr uint16_t RZ_CURSOR_SPRITE = 0xD32E;
constexpr uint16_t RZ_REDRAW_SPRITE = 0xD330;
constexpr uint16_t RZ_PIC_BUF_PTR = 0xD336;        // far pointer, 24000 bytes
constexpr uint16_t RZ_ALERT_LEFT = 0xD33A;         // byte
constexpr uint16_t RZ_SITE_COUNT = 0xD33C;         // u16
constexpr uint16_t RZ_CLASS_TABLE2 = 0xD33E;       // 128 bytes
constexpr uint16_t RZ_UNITS = 0xD3BE;              // UnitRec[30]
constexpr uint16_t RZ_UNITS_MAX = 30;
constexpr uint16_t RZ_CLASS_KIND = 0xD7F6;         // 128 bytes
constexpr uint16_t RZ_TARGET_TIME = 0xD876;        // u16
constexpr uint16_t RZ_STORE0_UNAVAILABLE = 0xD878; // byte
constexpr uint16_t RZ_STORE1_UNAVAILABLE = 0xD879; // byte
constexpr uint16_t RZ_WRECK_SHAPES = 0xD88C;       // u16
constexpr uint16_t RZ_ROUTE_SPRITE_D88E = 0xD88E;
constexpr uint16_t RZ_UNIT_COUNT = 0xD890;         // u16
constexpr uint16_t RZ_ROSTER = 0xD892;             // 10 PilotRecord

constexpr uint16_t RZ_CTX0 = 0xDC02;               // GfxContext of page 0 (22 bytes each)
constexpr uint16_t RZ_CTX1 = 0xDC18;
constexpr uint16_t RZ_CTX2 = 0xDC2E;
constexpr uint16_t RZ_CTX3 = 0xDC44;
constexpr uint16_t RZ_CTX4 = 0xDC5A;
constexpr uint16_t RZ_NAME_TABLE = 0xDC70;         // u16[128] over the pool
constexpr uint16_t RZ_STRING_POOL = 0xDD70;        // 750 bytes

constexpr uint16_t RZ_PRIMARY = 0xE05E;            // MissionTargetRec, the secondary at E070h
constexpr uint16_t RZ_PRIMARY_TIME = 0xE06E;       // the primary's +16
constexpr uint16_t RZ_SECONDARY = 0xE070;
constexpr uint16_t RZ_ICON_SPRITE_E082 = 0xE082;
constexpr uint16_t RZ_SITE_SPLIT = 0xE084;         // u16

constexpr uint16_t RZ_PIC_BUF_SEG = 0xE086;        // same segment as D338h
constexpr uint16_t RZ_CURSOR_SEG = 0xE088;
constexpr uint16_t RZ_CURSOR_X = 0xE08A;           // signed; the program's mouse position
constexpr uint16_t RZ_CURSOR_Y = 0xE08C;
constexpr uint16_t RZ_CURSOR_DRAWN_X = 0xE08E;
constexpr uint16_t RZ_CURSOR_DRAWN_Y = 0xE090;
constexpr uint16_t RZ_CURSOR_W = 0xE092;           // byte
constexpr uint16_t RZ_CURSOR_H = 0xE093;           // byte
constexpr uint16_t RZ_CURSOR_E094 = 0xE094;        // word, 0202h
constexpr uint16_t RZ_COMM_PTR = 0xE096;           // far pointer to the communication block
constexpr uint16_t RZ_ICON_SPRITE_E09A = 0xE09A;
constexpr uint16_t RZ_ROUTE_SPRITE_E09C = 0xE09C;

// TaskRec (12 bytes)
constexpr uint16_t TASK_REC = 12, TASK_ROWS = 82;
constexpr uint16_t TASK_THEATRES = 0, TASK_ORDERS = 2, TASK_KIND = 4, TASK_CATEGORY = 6, TASK_FLAGS = 8,
                   TASK_EXTRA = 10;
// Aircraft type row (32 bytes)
constexpr uint16_t AC_ROW = 32, AC_CRUISE = 18, AC_RANGE = 20;

// --- record layouts ---
// MenuRec
constexpr uint16_t MENU_CALLBACK = 0;
constexpr uint16_t MENU_HOTKEY = 2;
constexpr uint16_t MENU_COUNT = 3;
constexpr uint16_t MENU_RECTS = 4;
constexpr uint16_t MENU_RECT_BYTES = 8;
// DialogRec
constexpr uint16_t DLG_TEXT = 0;
constexpr uint16_t DLG_BUTTON1 = 2;
constexpr uint16_t DLG_BUTTON2 = 4;
constexpr uint16_t DLG_WIDTH = 6;
constexpr uint16_t DLG_HEIGHT = 8;
constexpr uint16_t DLG_MENU = 10;
constexpr uint16_t DLG_COPIED_BYTES = 132;         // dlg+10 .. dlg+141

// Hover callback ids: the original's code addresses of each screen's routine.
constexpr uint16_t HOVER_NONE = 0;
constexpr uint16_t HOVER_ARM = 0x0B01;
constexpr uint16_t HOVER_BRIEF = 0x11DB;
constexpr uint16_t HOVER_DIALOG = 0x3DA2;
constexpr uint16_t HOVER_ORDERS = 0x5E6F;
constexpr uint16_t HOVER_ROSTER = 0x63FB;
constexpr uint16_t HOVER_ROSTER_OPTIONS = 0x71AD;

// PilotRecord (80 bytes)
constexpr uint16_t PR_SLOT = 0;
constexpr uint16_t PR_NAME = 2;
constexpr uint16_t PR_NAME_LEN = 30;
constexpr uint16_t PR_RANK = 32;
constexpr uint16_t PR_MEDALS = 34;                 // 6 x u16
constexpr uint16_t PR_BEST = 46;
constexpr uint16_t PR_LAST = 48;
constexpr uint16_t PR_CAREER = 50;                 // u32
constexpr uint16_t PR_MISSIONS = 54;
constexpr uint16_t PR_THEATRE = 56;
constexpr uint16_t PR_ORDERS_SETTING = 58;
constexpr uint16_t PR_MISSION_KIND = 60;
constexpr uint16_t PR_ENEMY_LEVEL = 62;
constexpr uint16_t PR_FLIGHT_OPTION = 64;
constexpr uint16_t PR_BAY_OPTION = 66;
constexpr uint16_t PR_RIBBONS = 68;                // 5 x u16
constexpr uint16_t PR_STATUS = 78;
constexpr uint16_t PR_BYTES = 80;
constexpr int ROSTER_SLOTS = 10;
constexpr uint16_t ROSTER_FILE_BYTES = 2 + ROSTER_SLOTS * PR_BYTES;  // 802
