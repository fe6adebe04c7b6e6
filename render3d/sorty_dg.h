// Map of the flight program's data segment (SORTY's DGROUP): every shared
// variable, record array, type table and far pointer at its original
// offset, in segment order. The renderer and the flight program reach the
// segment only through these names and the bounded dg_ accessors.
#pragma once
#include <cstdint>
#include "platform/mem.h"

// Array lengths (_LEN) are in bytes; record arrays give their stride
// (_SIZE) and the number of records the segment has room for (_MAX).
// Counts and indexes read from the segment are bounded by _MAX before a
// record is addressed.
constexpr uint16_t SORTY_SPEECH_SEG = 0x008A;  // u16 segment of the loaded speech block, 0 when missing
constexpr uint16_t SORTY_PAL_FLAGS_DONE = 0x008C;  // byte set to 1 by the start-up after the palette flags
constexpr uint16_t SORTY_EXIT_CODE = 0x008D;  // byte: exit code of the flight program
constexpr uint16_t SORTY_THEATRE_PATH = 0x008E;  // u16 offset of the theatre file-name buffer
constexpr uint16_t SORTY_THEATRE_NAMES = 0x0090;  // u16 offset per theatre (9): 2-letter base names
constexpr uint16_t SORTY_THEATRE_NAMES_LEN = 18;
constexpr uint16_t SORTY_ORDNANCE_ICONS = 0x00A2;  // (u16 x, u16 y) per store icon in ordnance.pic
constexpr uint16_t SORTY_ORDNANCE_ICONS_LEN = 76;
constexpr uint16_t SORTY_THEATRE_PAL_KIND = 0x00EE;  // byte per theatre
constexpr uint16_t SORTY_THEATRE_PAL_KIND_LEN = 9;
constexpr uint16_t SORTY_VIEW_CTX_PTR = 0x0344;  // u16 offset: GfxContext of the main 3D view
constexpr uint16_t SORTY_TV_PASS = 0x0348;  // u16: 1 while the TV camera scene is drawn
constexpr uint16_t SORTY_CELL_ORDER_OCTANTS = 0x034C;  // 9-cell visiting orders per octant, 18 bytes each
constexpr uint16_t SORTY_CELL_ORDER_OCTANTS_LEN = 144;
constexpr uint16_t SORTY_CELL_ORDER = 0x04CC;  // two 9-cell orders for steep downward pitch (04CCh, 04DEh)
constexpr uint16_t SORTY_CELL_ORDER_LEN = 36;
constexpr uint16_t SORTY_SCENERY_IDS = 0x0510;  // u16[128]: shape id of scenery id 100h + n
constexpr uint16_t SORTY_SCENERY_IDS_LEN = 256;
constexpr uint16_t SORTY_THEATRE_SHAPE_COUNT = 0x0610;  // u16
constexpr uint16_t SORTY_3DT_MAGIC = 0x0612;  // u16 magic word of the .3DT file
constexpr uint16_t SORTY_SCENERY_LEVELS = 0x0614;  // u16[5]: tile types listed per level
constexpr uint16_t SORTY_SCENERY_LEVELS_LEN = 10;
constexpr uint16_t SORTY_SCENERY_COUNTS = 0x061E;  // u16[5][32]: objects of each tile type
constexpr uint16_t SORTY_SCENERY_COUNTS_LEN = 320;
constexpr uint16_t SORTY_3DG_MAGIC = 0x075E;  // u16 magic word of the .3DG file
constexpr uint16_t SORTY_GLSMR_CLASS = 0x0760;  // byte per shape of bank 0
constexpr uint16_t SORTY_GLSMR_CLASS_LEN = 128;
constexpr uint16_t SORTY_THEATRE_CLASS = 0x07E0;  // byte per shape of bank 1
constexpr uint16_t SORTY_THEATRE_CLASS_LEN = 128;
constexpr uint16_t SORTY_PHOTO_CLASS = 0x0860;  // byte per shape of bank 2
constexpr uint16_t SORTY_PHOTO_CLASS_LEN = 128;
constexpr uint16_t SORTY_SHAPE_CLASS = 0x0960;  // byte per scenery index
constexpr uint16_t SORTY_SHAPE_CLASS_LEN = 128;
constexpr uint16_t SORTY_GLSMR_TV_CLASS = 0x09E0;  // byte per GLSMR shape as the TV camera uses them
constexpr uint16_t SORTY_GLSMR_TV_CLASS_LEN = 128;
constexpr uint16_t SORTY_CLASS_TAB_PTR = 0x0A60;  // u16 offset per bank (3)
constexpr uint16_t SORTY_CLASS_TAB_PTR_LEN = 6;
constexpr uint16_t SORTY_THEATRE_BLOCKS = 0x0A68;  // 64 bytes per theatre (9): level-4 tile maps
constexpr uint16_t SORTY_THEATRE_BLOCKS_SIZE = 64;
constexpr uint16_t SORTY_THEATRE_BLOCKS_MAX = 9;
constexpr uint16_t SORTY_VIEW_CX = 0x0D1E;  // s16 view centre x within the 3D window
constexpr uint16_t SORTY_VIEW_CY = 0x0D20;  // s16 view centre y within the 3D window
constexpr uint16_t SORTY_SKY_BAND_ROWS = 0x0D22;  // s16[16]
constexpr uint16_t SORTY_SKY_BAND_ROWS_LEN = 32;
constexpr uint16_t SORTY_HORIZON_COLOUR = 0x0D46;  // byte
constexpr uint16_t SORTY_PAL_KIND = 0x0D47;  // byte
constexpr uint16_t SORTY_SAVED_PAL = 0x0D4A;  // saved DAC
constexpr uint16_t SORTY_SAVED_PAL_LEN = 768;
constexpr uint16_t SORTY_CUR_PAL = 0x104A;  // current flight palette
constexpr uint16_t SORTY_CUR_PAL_LEN = 768;
constexpr uint16_t SORTY_PAL_SET_A = 0x164A;
constexpr uint16_t SORTY_PAL_SET_A_LEN = 768;
constexpr uint16_t SORTY_PAL_SET_B = 0x194A;
constexpr uint16_t SORTY_PAL_SET_B_LEN = 768;
constexpr uint16_t SORTY_PAL_SET_C = 0x1C4A;
constexpr uint16_t SORTY_PAL_SET_C_LEN = 768;
constexpr uint16_t SORTY_SINE_TABLE = 0x2084;  // s16[257] Q15 sine of i/256 turn
constexpr uint16_t SORTY_SINE_TABLE_LEN = 514;
constexpr uint16_t SORTY_CLIP2D_XMAX = 0x2293;  // s16
constexpr uint16_t SORTY_CLIP2D_YMAX = 0x2295;  // s16
constexpr uint16_t SORTY_LINE2D = 0x2299;  // s16[4] x0, x1, y0, y1
constexpr uint16_t SORTY_LINE2D_LEN = 8;
constexpr uint16_t SORTY_TICK_WAIT = 0x262A;  // byte
constexpr uint16_t SORTY_TICK_COUNT = 0x2646;  // u16
constexpr uint16_t SORTY_TICK_BYTE = 0x264A;  // byte
constexpr uint16_t SORTY_HUD_LEVEL = 0x294A;  // byte 0..2
constexpr uint16_t SORTY_HUD_LAYOUT = 0x294B;  // byte: second HUD/cockpit layout
constexpr uint16_t SORTY_HUD_COLOUR = 0x2CA0;  // two HUD colour bytes
constexpr uint16_t SORTY_JOY_XY = 0x2CD2;  // u16, 8080h without a joystick
constexpr uint16_t SORTY_KPAD_XY = 0x2CD6;  // byte x, byte y; 80h centre
constexpr uint16_t SORTY_OWN_MATRIX = 0x2D94;  // s16[9] Q15
constexpr uint16_t SORTY_OWN_MATRIX_LEN = 18;
constexpr uint16_t SORTY_OWN_HEADING = 0x2DEE;  // u16 angle
constexpr uint16_t SORTY_OWN_PITCH = 0x2DF0;  // s16 angle
constexpr uint16_t SORTY_OWN_ROLL = 0x2DF2;  // s16 angle
constexpr uint16_t SORTY_OWN_VIEW_ALT = 0x2DF4;  // u16 compressed altitude
constexpr uint16_t SORTY_OWN_ALT = 0x2DF6;  // u16
constexpr uint16_t SORTY_OWN_REBUILD = 0x2DFB;  // byte
constexpr uint16_t SORTY_STRIP_PANEL_ON = 0x2DFC;  // u16
constexpr uint16_t SORTY_THROTTLE = 0x2DFE;  // s16 0..100
constexpr uint16_t SORTY_DRAW_PAGE = 0x2E34;  // u16 row count copied by the flip
constexpr uint16_t SORTY_VIEW_PREV = 0x2E48;  // u16
constexpr uint16_t SORTY_WAYPOINTS = 0x2E6C;  // 4 x (u16 x, u16 z)
constexpr uint16_t SORTY_WAYPOINTS_LEN = 16;
constexpr uint16_t SORTY_WP_ACTIVE = 0x2E7C;  // u16
constexpr uint16_t SORTY_WP_EDIT = 0x2E7E;  // u16
constexpr uint16_t SORTY_EMITTER_TYPE_REC = 0x2E88;  // EmitterTypeRec 22 x 14
constexpr uint16_t SORTY_EMITTER_TYPE_REC_SIZE = 14;
constexpr uint16_t SORTY_EMITTER_TYPE_REC_MAX = 22;
constexpr uint16_t SORTY_AIRCRAFT_TYPE_REC = 0x2FC2;  // AircraftTypeRec 29 x 32
constexpr uint16_t SORTY_AIRCRAFT_TYPE_REC_SIZE = 32;
constexpr uint16_t SORTY_AIRCRAFT_TYPE_REC_MAX = 29;
constexpr uint16_t SORTY_WEAPON_CLASS_REC = 0x3362;  // WeaponClassRec 40 x 18
constexpr uint16_t SORTY_WEAPON_CLASS_REC_SIZE = 18;
constexpr uint16_t SORTY_WEAPON_CLASS_REC_MAX = 40;
constexpr uint16_t SORTY_DAMAGE_BITS = 0x3632;  // u16
constexpr uint16_t SORTY_FUEL = 0x3634;  // s16
constexpr uint16_t SORTY_STATIONS = 0x363E;  // 4 x (u16 store, u16 count)
constexpr uint16_t SORTY_STATIONS_LEN = 16;
constexpr uint16_t SORTY_SEL_BAY = 0x364E;  // u16
constexpr uint16_t SORTY_AMMO = 0x3650;  // u16
constexpr uint16_t SORTY_ALT_HOLD = 0x3652;  // u16
constexpr uint16_t SORTY_ENEMY_LVL = 0x3654;  // s16
constexpr uint16_t SORTY_ORDERS_LVL = 0x3656;  // u16
constexpr uint16_t SORTY_NIGHT_FLAG = 0x3658;  // u16
constexpr uint16_t SORTY_COCKPIT_VIEW = 0x365E;  // u16
constexpr uint16_t SORTY_FRAME_TIME = 0x3660;  // s16
constexpr uint16_t SORTY_STORE_REC = 0x366C;  // StoreRec 31 x 26
constexpr uint16_t SORTY_STORE_REC_SIZE = 26;
constexpr uint16_t SORTY_STORE_REC_MAX = 31;
constexpr uint16_t SORTY_COUNTERMEASURE_SLOT = 0x39AA;  // CountermeasureSlot 4 x 12
constexpr uint16_t SORTY_COUNTERMEASURE_SLOT_SIZE = 12;
constexpr uint16_t SORTY_COUNTERMEASURE_SLOT_MAX = 4;
constexpr uint16_t SORTY_SMOKE_SLOT = 0x39DA;  // SmokeSlot 16 x 8
constexpr uint16_t SORTY_SMOKE_SLOT_SIZE = 8;
constexpr uint16_t SORTY_SMOKE_SLOT_MAX = 16;
constexpr uint16_t SORTY_SMOKE_NEWEST = 0x3A5A;  // newest SmokeSlot index
constexpr uint16_t SORTY_TRACK_SLOT = 0x3C0C;  // TrackSlot 12 x 28
constexpr uint16_t SORTY_TRACK_SLOT_SIZE = 28;
constexpr uint16_t SORTY_TRACK_SLOT_MAX = 12;
constexpr uint16_t SORTY_RADAR_SIGNATURE = 0x3D5C;  // s16
constexpr uint16_t SORTY_FRAME_COUNT = 0x3D60;  // u16
constexpr uint16_t SORTY_ALERT_TIMER = 0x3D62;  // u16
constexpr uint16_t SORTY_TARGET_UNIT = 0x3D64;  // s16 UnitRec index, -1 none
constexpr uint16_t SORTY_TARGET_SITE = 0x3D66;  // s16 SiteRec index, -1 none
constexpr uint16_t SORTY_SMOKE_OWNER = 0x3D68;  // s16
constexpr uint16_t SORTY_THREAT_TIMER = 0x3D6A;  // s16
constexpr uint16_t SORTY_SPECIAL_UNIT = 0x3D6E;  // s16
constexpr uint16_t SORTY_FRAME_DIVIDER = 0x3D7A;  // s16 1 or 2
constexpr uint16_t SORTY_GFX_CTX_PTR0 = 0x3FE2;  // u16 offset
constexpr uint16_t SORTY_GFX_CTX_PTR1 = 0x3FFA;  // u16 offset
constexpr uint16_t SORTY_SAVE_CTX_PTR = 0x4012;  // u16 offset
constexpr uint16_t SORTY_MAP_CTX_PTR = 0x402A;  // u16 offset
constexpr uint16_t SORTY_TV_SPRITES = 0x4042;  // u16 offset of the TV window GfxContext
constexpr uint16_t SORTY_MAP_ZOOM = 0x4080;  // s16 1..9
constexpr uint16_t SORTY_SCOPE_ZOOM = 0x4082;  // s16 1..7
constexpr uint16_t SORTY_MAP_CX = 0x4084;  // u16
constexpr uint16_t SORTY_MAP_CZ = 0x4086;  // u16
constexpr uint16_t SORTY_PAGE_FLAG = 0x4088;  // byte
constexpr uint16_t SORTY_MSG_TIMER = 0x409E;  // s16
constexpr uint16_t SORTY_VIEW_ZOOM = 0x433A;  // byte
constexpr uint16_t SORTY_TV_VIEW = 0x4360;  // u16
constexpr uint16_t SORTY_NIGHT_OVERRIDE = 0x43AE;  // u16
constexpr uint16_t SORTY_DAY_COCKPIT = 0x43B0;  // u16
constexpr uint16_t SORTY_FLIR_ON = 0x43B2;  // u16
constexpr uint16_t SORTY_HAZE_ON = 0x43B6;  // byte
constexpr uint16_t SORTY_FRAME_WAIT = 0x43B8;  // s16
constexpr uint16_t SORTY_KBD_SENS = 0x43BA;  // u16
constexpr uint16_t SORTY_KEY_BUTTON = 0x43BE;  // u16[2]
constexpr uint16_t SORTY_SOUND_LEVEL = 0x43C2;  // u16 0..3
constexpr uint16_t SORTY_SIDE_STRIPS_ON = 0x463E;  // u16
constexpr uint16_t SORTY_GLIDE_ROW = 0x46C2;  // s16 0..3
constexpr uint16_t SORTY_LAMP_REC = 0x46D8;  // LampRec 37 x 12
constexpr uint16_t SORTY_LAMP_REC_SIZE = 12;
constexpr uint16_t SORTY_LAMP_REC_MAX = 37;
constexpr uint16_t SORTY_OBJ_SHADE = 0x4894;  // byte
constexpr uint16_t SORTY_FAR_LIMIT = 0x48B6;  // s16
constexpr uint16_t SORTY_KIND_EXTENT = 0x48D6;  // s16[8] per-kind frustum words
constexpr uint16_t SORTY_KIND_EXTENT_LEN = 16;
constexpr uint16_t SORTY_KIND_EXTENT_ALT = 0x48E6;  // s16[8] the same for the second HUD layout
constexpr uint16_t SORTY_KIND_EXTENT_ALT_LEN = 16;
constexpr uint16_t SORTY_PLACE_VIEW = 0x4958;  // s32[3]
constexpr uint16_t SORTY_PLACE_VIEW_LEN = 12;
constexpr uint16_t SORTY_PLACE_ROLL = 0x496E;  // s16
constexpr uint16_t SORTY_PLACE_KIND = 0x497A;  // u16 class & 7
constexpr uint16_t SORTY_CAM_ORIGIN_ALT = 0x4980;  // s16
constexpr uint16_t SORTY_VIEW_SINCOS = 0x4982;  // s16[6] Q15
constexpr uint16_t SORTY_VIEW_SINCOS_LEN = 12;
constexpr uint16_t SORTY_OVL_MATRIX = 0x498E;  // s16[9] Q15
constexpr uint16_t SORTY_OVL_MATRIX_LEN = 18;
constexpr uint16_t SORTY_PREV_OVL_MATRIX = 0x49B2;  // s16[9] Q15: ovl_matrix of the previous scene
constexpr uint16_t SORTY_PREV_OVL_MATRIX_LEN = 18;
constexpr uint16_t SORTY_QUEUE_COUNT = 0x49C4;  // s16
constexpr uint16_t SORTY_PROJ_SX = 0x49E0;  // s16, -1 off screen
constexpr uint16_t SORTY_PROJ_SY = 0x49E8;  // s16
constexpr uint16_t SORTY_DRAW_QUEUE_ENTRY = 0x49F0;  // DrawQueueEntry 50 x 22
constexpr uint16_t SORTY_DRAW_QUEUE_ENTRY_SIZE = 22;
constexpr uint16_t SORTY_DRAW_QUEUE_ENTRY_MAX = 50;
constexpr uint16_t SORTY_QUEUE_ORDER = 0x4E3C;  // u16[50] entry offsets
constexpr uint16_t SORTY_QUEUE_ORDER_LEN = 100;
constexpr uint16_t SORTY_EDGE_REC = 0x5EBA;  // EdgeRec 257 x 24
constexpr uint16_t SORTY_EDGE_REC_SIZE = 24;
constexpr uint16_t SORTY_EDGE_REC_MAX = 257;
constexpr uint16_t SORTY_VIEW_MATRIX = 0x7AF8;  // s16[9] Q15
constexpr uint16_t SORTY_VIEW_MATRIX_LEN = 18;
constexpr uint16_t SORTY_NEAR_SX = 0x7D42;  // s32
constexpr uint16_t SORTY_NEAR_SY = 0x7D46;  // s32
constexpr uint16_t SORTY_FACE_COLOUR_TAB = 0x7D50;  // u16 offset
constexpr uint16_t SORTY_ORTHO_MODE = 0x7D5E;  // byte
constexpr uint16_t SORTY_NEAR_EDGE = 0x8588;  // EdgeRec of the near-plane crossings
constexpr uint16_t SORTY_NEAR_EDGE_LEN = 24;
constexpr uint16_t SORTY_POLY_CLIP = 0x85B2;  // s16[7]
constexpr uint16_t SORTY_POLY_CLIP_LEN = 14;
constexpr uint16_t SORTY_R3D_VIEWPORT = 0x85CA;  // s16[4] x0, y0, x1, y1
constexpr uint16_t SORTY_R3D_VIEWPORT_LEN = 8;
constexpr uint16_t SORTY_R3D_CENTRE = 0x85D2;  // s16 x 2
constexpr uint16_t SORTY_R3D_COLOUR = 0x85D6;  // u16
constexpr uint16_t SORTY_PAGE_SEG_TAB = 0x85E2;  // u16[3]
constexpr uint16_t SORTY_PAGE_SEG_TAB_LEN = 6;
constexpr uint16_t SORTY_R3D_PAGE_SEG = 0x85EA;  // u16
constexpr uint16_t SORTY_SPAN_TOP = 0x9130;  // s16, 7FFFh none
constexpr uint16_t SORTY_ROW_SCRATCH = 0x916A;  // u16 low word of twice the last row sum
constexpr uint16_t SORTY_EULER_SINCOS = 0x916C;  // s16[6]
constexpr uint16_t SORTY_EULER_SINCOS_LEN = 12;
constexpr uint16_t SORTY_ATAN_OCTANTS = 0x9178;  // 4 pairs of u16
constexpr uint16_t SORTY_ATAN_OCTANTS_LEN = 16;
constexpr uint16_t SORTY_OVERRIDE_INDEX = 0x94DC;  // s16
constexpr uint16_t SORTY_EVENT_COUNT = 0x94EA;  // s16
constexpr uint16_t SORTY_BLOB_CURSOR = 0x94EC;  // far pointer: offset word, segment word at 94EEh
constexpr uint16_t SORTY_OBJ_DIST = 0x94FE;  // s16
constexpr uint16_t SORTY_OBJ_BEARING = 0x9502;  // u16 angle
constexpr uint16_t SORTY_RAND_SEED = 0x9514;  // u16 low word of the BIOS clock at seeding
constexpr uint16_t SORTY_CLOCK_BASE = 0x9870;  // u16
constexpr uint16_t SORTY_THREAT_COLOUR = 0x9872;  // u16
constexpr uint16_t SORTY_MSG_BUF = 0x9876;  // chars
constexpr uint16_t SORTY_MSG_BUF_LEN = 80;
constexpr uint16_t SORTY_FPM_Y = 0x98C6;  // s16
constexpr uint16_t SORTY_HZ_NSIN_ROLL = 0x98C8;  // s16
constexpr uint16_t SORTY_BAY_DOOR_POS = 0x98D8;  // s16
constexpr uint16_t SORTY_VIEW_DETAIL = 0x98DE;  // u16 0..3
constexpr uint16_t SORTY_DECK_HOOK = 0x98E0;  // u16
constexpr uint16_t SORTY_MISSION_CLOCK = 0x98E2;  // u16
constexpr uint16_t SORTY_HZ_COS_ROLL = 0x98E4;  // s16
constexpr uint16_t SORTY_NEAREST_DIST = 0x98F2;  // s16
constexpr uint16_t SORTY_PILOT_FP = 0x98F4;  // far pointer comm:1272h
constexpr uint16_t SORTY_HZ_SIN_PITCH = 0x98F8;  // s16
constexpr uint16_t SORTY_THREAT_SITE_COUNT = 0x98FC;  // u16
constexpr uint16_t SORTY_RUNWAY_BOX_X = 0x9900;  // s16
constexpr uint16_t SORTY_OVERRIDE_COUNT = 0x9902;  // s16
constexpr uint16_t SORTY_OWN_FLAGS = 0x9B04;  // two flag bytes
constexpr uint16_t SORTY_RUNWAY_BOX_Z = 0x9B06;  // s16
constexpr uint16_t SORTY_HZ_COS_PITCH = 0x9F12;  // s16
constexpr uint16_t SORTY_ALERT_RECENT = 0x9F64;  // u16
constexpr uint16_t SORTY_VIEW_COLLISION = 0x9F66;  // byte: probe hit of the last main view
constexpr uint16_t SORTY_GEAR_CMD = 0xA068;  // u16
constexpr uint16_t SORTY_SCENERY_REC = 0xA06A;  // SceneryRec 7-byte records, 3500 bytes at most
constexpr uint16_t SORTY_SCENERY_REC_SIZE = 7;
constexpr uint16_t SORTY_SCENERY_REC_MAX = 500;
constexpr uint16_t SORTY_WEAPON_VIEW_TRACK = 0xB04C;  // u16 TrackSlot index followed by weapon view 89h
constexpr uint16_t SORTY_OWN_SPEED = 0xB052;  // u16
constexpr uint16_t SORTY_POSE_REC = 0xB056;  // PoseRec 16 x 16
constexpr uint16_t SORTY_POSE_REC_SIZE = 16;
constexpr uint16_t SORTY_POSE_REC_MAX = 16;
constexpr uint16_t SORTY_CAM_MATRIX = 0xB156;  // s16[9] Q15
constexpr uint16_t SORTY_CAM_MATRIX_LEN = 18;
constexpr uint16_t SORTY_OWN_SPD = 0xB168;  // s16
constexpr uint16_t SORTY_GUN_SLOTS = 0xB16C;  // s16
constexpr uint16_t SORTY_RUNWAY_DIR = 0xB16E;  // s16
constexpr uint16_t SORTY_ENGINE_LEVEL = 0xB170;  // s16
constexpr uint16_t SORTY_TERRAIN_CLASS_GRID = 0xB174;  // bytes
constexpr uint16_t SORTY_TERRAIN_CLASS_GRID_LEN = 256;
constexpr uint16_t SORTY_ALERT_SPAN = 0xB286;  // u16
constexpr uint16_t SORTY_CAM_X32 = 0xB288;  // s32
constexpr uint16_t SORTY_LAST_SEEN_X = 0xB2A0;  // u16
constexpr uint16_t SORTY_SITE_REC = 0xB2A2;  // SiteRec 75 x 16
constexpr uint16_t SORTY_SITE_REC_SIZE = 16;
constexpr uint16_t SORTY_SITE_REC_MAX = 75;
constexpr uint16_t SORTY_CAM_Z32 = 0xB752;  // s32
constexpr uint16_t SORTY_WRECK_VZ = 0xB756;  // s16
constexpr uint16_t SORTY_LAST_SEEN_Z = 0xB75A;  // u16
constexpr uint16_t SORTY_CAM_ALT = 0xB75C;  // s16
constexpr uint16_t SORTY_BANK_SEG = 0xB75E;  // u16[3]
constexpr uint16_t SORTY_BANK_SEG_LEN = 6;
constexpr uint16_t SORTY_QOBJ_ORIGIN_X32 = 0xB766;  // s32
constexpr uint16_t SORTY_QOBJ_ORIGIN_Z32 = 0xB76A;  // s32
constexpr uint16_t SORTY_LAST_SEEN_ALT = 0xB76E;  // u16
constexpr uint16_t SORTY_CAM_ROLL = 0xB770;  // s16 angle
constexpr uint16_t SORTY_QOBJ_ORIGIN_ALT = 0xB808;  // s16
constexpr uint16_t SORTY_OWN_X32 = 0xBA10;  // s32
constexpr uint16_t SORTY_SCENERY_HIT = 0xBA16;  // result words of the last scenery search (to BA26h)
constexpr uint16_t SORTY_SCENERY_HIT_LEN = 17;
constexpr uint16_t SORTY_EVENT_LOG = 0xBA2A;  // EventLogRec 256 x 6
constexpr uint16_t SORTY_EVENT_LOG_SIZE = 6;
constexpr uint16_t SORTY_EVENT_LOG_MAX = 256;
constexpr uint16_t SORTY_OWN_Z32 = 0xC02A;  // s32
constexpr uint16_t SORTY_PART_STATE = 0xC042;  // s16 x 2
constexpr uint16_t SORTY_SPIN_PHASE = 0xC04C;  // u16 x 2
constexpr uint16_t SORTY_EJECT_STATE = 0xC06E;  // u16
constexpr uint16_t SORTY_GEAR_POS = 0xC072;  // s16 0..3
constexpr uint16_t SORTY_VIEW_MODE = 0xC07A;  // u16
constexpr uint16_t SORTY_CAM_PITCH = 0xC07C;  // s16 angle
constexpr uint16_t SORTY_THREAT_SOURCE = 0xC07E;  // s16
constexpr uint16_t SORTY_OWN_GROUND = 0xC0A2;  // u16
constexpr uint16_t SORTY_OWN_X = 0xC0A4;  // u16
constexpr uint16_t SORTY_WRECK_X = 0xC0A6;  // u16
constexpr uint16_t SORTY_WRECK_SHAPE_SOFT = 0xC0AC;  // byte
constexpr uint16_t SORTY_FLIGHT_PHASE = 0xC0AE;  // u16
constexpr uint16_t SORTY_OWN_Z = 0xC0B2;  // u16
constexpr uint16_t SORTY_SITE_COUNT = 0xC0B4;  // u16
constexpr uint16_t SORTY_WRECK_Z = 0xC0B8;  // u16
constexpr uint16_t SORTY_CLASS_TABLE2 = 0xC0BA;  // bytes
constexpr uint16_t SORTY_CLASS_TABLE2_LEN = 128;
constexpr uint16_t SORTY_UNIT_REC = 0xC13E;  // UnitRec 32 x 36
constexpr uint16_t SORTY_UNIT_REC_SIZE = 36;
constexpr uint16_t SORTY_UNIT_REC_MAX = 32;
constexpr uint16_t SORTY_HITS = 0xC5C8;  // u16
constexpr uint16_t SORTY_WRECK_ALT = 0xC602;  // s16
constexpr uint16_t SORTY_CLASS_KIND = 0xC604;  // bytes: 128 of the blob and the named targets
constexpr uint16_t SORTY_CLASS_KIND_LEN = 130;
constexpr uint16_t SORTY_PROBE_HIT = 0xC686;  // u16
constexpr uint16_t SORTY_TARGET_TIME = 0xDE88;  // u16
constexpr uint16_t SORTY_CMD_KEY = 0xDE90;  // u16
constexpr uint16_t SORTY_PROJ_DEPTH = 0xDE92;  // s16
constexpr uint16_t SORTY_MAP_WIN_X0 = 0xDE94;  // s16
constexpr uint16_t SORTY_MAP_WIN_Y0 = 0xDE96;  // s16
constexpr uint16_t SORTY_WRECK_SHAPE_HARD = 0xDEA4;  // byte
constexpr uint16_t SORTY_UNIT_COUNT = 0xDED0;  // u16
constexpr uint16_t SORTY_LMFD_OFF = 0xDEDA;  // u16
constexpr uint16_t SORTY_NAME_TABLE = 0xDEDC;  // u16[128]
constexpr uint16_t SORTY_NAME_TABLE_LEN = 256;
constexpr uint16_t SORTY_RMFD_PAGE = 0xDFDC;  // u16
constexpr uint16_t SORTY_NEAREST_SITE = 0xDFE0;  // u16
constexpr uint16_t SORTY_STRING_POOL = 0xDFEA;  // bytes
constexpr uint16_t SORTY_STRING_POOL_LEN = 750;
constexpr uint16_t SORTY_MISSION_TARGETS = 0xE2D8;  // 2 x 18
constexpr uint16_t SORTY_MISSION_TARGETS_SIZE = 18;
constexpr uint16_t SORTY_MISSION_TARGETS_MAX = 2;
constexpr uint16_t SORTY_MASTER_STATE = 0xE2FE;  // u16 0..2
constexpr uint16_t SORTY_MAP_WIN_X1 = 0xE302;  // s16
constexpr uint16_t SORTY_SCENERY_LIST = 0xE304;  // u16[5][32]
constexpr uint16_t SORTY_SCENERY_LIST_LEN = 320;
constexpr uint16_t SORTY_MAP_WIN_Y1 = 0xE444;  // s16
constexpr uint16_t SORTY_SCENERY_CURSOR = 0xE44A;  // u16 offset
constexpr uint16_t SORTY_CAM_HEADING = 0xE44C;  // u16 angle
constexpr uint16_t SORTY_GUN_ROUND_REC = 0xE44E;  // GunRoundRec 20 x 12
constexpr uint16_t SORTY_GUN_ROUND_REC_SIZE = 12;
constexpr uint16_t SORTY_GUN_ROUND_REC_MAX = 20;
constexpr uint16_t SORTY_COMM_FP = 0xE548;  // far pointer comm:0000
constexpr uint16_t SORTY_MISSION_OVER = 0xE552;  // byte
constexpr uint16_t SORTY_TV_CAM_DIR = 0xE556;  // u16 angle
constexpr uint16_t SORTY_ART_SEG = 0xE558;  // u16
constexpr uint16_t SORTY_OWN_VS = 0xE55A;  // s16
constexpr uint16_t SORTY_BAY_DOOR_CMD = 0xE55E;  // u16

// Working state of the renderer's 2D library, edge clipper and span
// rasteriser: each is used by one area only, named here so that the whole
// segment is read through this map.
constexpr uint16_t SORTY_HZ_FILL_X = 0x0D42;        // s16 border column of the horizon fill pass
constexpr uint16_t SORTY_HZ_NEG_SIN_ROLL = 0x0D44;  // s16 minus sin(roll) of the low-detail horizon
constexpr uint16_t SORTY_HZ_PASS = 0x0D48;          // u16 0 first fill pass, FFFFh second
constexpr uint16_t SORTY_LINE_CLIP_REC = 0x228A;    // clip record of lines (9 bytes)
constexpr uint16_t SORTY_EDGE2D_SPAN = 0x22A1;      // SpanTable: 220 u16 left x, then 220 u16 right x
constexpr uint16_t SORTY_EDGE2D_SPAN_ROWS = 220;
constexpr uint16_t SORTY_EDGE2D_SPAN_LEN = 880;
constexpr uint16_t SORTY_EDGE2D_SPAN_RIGHT = SORTY_EDGE2D_SPAN + 2 * SORTY_EDGE2D_SPAN_ROWS;  // 2459h
constexpr uint16_t SORTY_EDGE2D_DX = 0x2611;        // u16 |dx| of the last rasterised edge
constexpr uint16_t SORTY_EDGE2D_DY = 0x2613;        // u16 |dy|
constexpr uint16_t SORTY_EDGE2D_ROW_LO = 0x2615;    // u16 first dirty row, FFFFh none
constexpr uint16_t SORTY_EDGE2D_ROW_HI = 0x2617;    // u16 last dirty row
constexpr uint16_t SORTY_EDGE_CLIP_REC = 0x261A;    // clip record of polygon edges (9 bytes)
constexpr uint16_t SORTY_CLIP_REC_LEN = 9;
// Clip record fields: outcode of the end not yet processed, M (dx), K (dy),
// L = M >> 1, K2 = K >> 1.
constexpr uint16_t CLIPREC_CODE = 0, CLIPREC_M = 1, CLIPREC_K = 3, CLIPREC_L = 5, CLIPREC_K2 = 7;
constexpr uint16_t SORTY_CLIP_WORK = 0x8568;        // edge's four s32 values, for the bisections
constexpr uint16_t SORTY_CLIP_WORK2 = 0x8578;       // second copy
constexpr uint16_t SORTY_CLIP_WORK_LEN = 32;
constexpr uint16_t SORTY_CLIP_CODE_A = 0x85A8;      // u16
constexpr uint16_t SORTY_CLIP_CODE_B = 0x85AA;      // u16
constexpr uint16_t SORTY_CLIP_DX = 0x85AC;          // s16 xB - xA
constexpr uint16_t SORTY_CLIP_DY = 0x85AE;          // s16 yB - yA
constexpr uint16_t SORTY_BISECT_COUNT = 0x85B0;     // s16 bisection steps left
constexpr uint16_t SORTY_CLIP_OVERFLOW = 0x85C0;    // byte
constexpr uint16_t SORTY_CLIP_CODE_B16 = 0x85C1;    // byte outcode of end B in the 16-bit path
// poly_clip fields.
constexpr uint16_t PCLIP_FLAGS = 0, PCLIP_LEFT_TOP = 2, PCLIP_LEFT_BOTTOM = 4, PCLIP_RIGHT_TOP = 6;
constexpr uint16_t PCLIP_RIGHT_BOTTOM = 8, PCLIP_VISIBLE = 10, PCLIP_NEAR_COUNT = 12;
constexpr uint16_t SORTY_GFX_MODE = 0x85C2;         // u16 70h after the mode set-up
constexpr uint16_t SORTY_GFX_MODE_LETTER = 0x85C4;  // u16 upper-cased mode letter
constexpr uint16_t SORTY_ROW_OFFSETS = 0x85EC;      // u16[200] y x 320
constexpr uint16_t SORTY_ROW_OFFSETS_MAX = 200;
constexpr uint16_t SORTY_SPAN_LEFT = 0x89AC;        // s16[481] left x per row, 7FFFh empty
constexpr uint16_t SORTY_SPAN_RIGHT = 0x8D6E;       // s16[481] right x per row, 8001h reset
constexpr uint16_t SORTY_SPAN_ROWS = 481;
constexpr uint16_t SORTY_DITHER_PAIR = 0x9140;      // u16 colours of the last solid or dithered fill

// The 3D scene, its object walker and the sky: view, queue and placing
// state, the per-model working tables and the projected vertices.
constexpr uint16_t SORTY_VIEW_PARITY = 0x0346;       // byte toggled after every main-view frame
constexpr uint16_t SORTY_KIND_NEAR = 0x48C6;         // s16[8] near culling limit per kind
constexpr uint16_t SORTY_KIND_NEAR_LEN = 16;
constexpr uint16_t SORTY_KIND_EXTENT_Y = 0x48F6;     // s16[8] vertical extents
constexpr uint16_t SORTY_KIND_EXTENT_Y_ALT = 0x4906;
constexpr uint16_t SORTY_KIND_EXTENT_Y_COCKPIT = 0x4916;
constexpr uint16_t SORTY_KIND_EXTENT_Y_COCKPIT_ALT = 0x4926;
constexpr uint16_t SORTY_KIND_EXTENT_TV_X = 0x4936;
constexpr uint16_t SORTY_KIND_EXTENT_TV_Y = 0x4946;
constexpr uint16_t SORTY_PLACE_ID = 0x4956;          // u16 shape id of the object being placed
constexpr uint16_t SORTY_PLACE_REL = 0x4964;         // s16 x, z, altitude relative to the origin
constexpr uint16_t SORTY_PLACE_HEADING = 0x496A;     // s16 (billboards: screen x)
constexpr uint16_t SORTY_PLACE_PITCH = 0x496C;       // s16 (billboards: screen y)
constexpr uint16_t SORTY_PLACE_DEPTH = 0x4978;       // s16 corrected depth of the last culled object
constexpr uint16_t SORTY_CAM_ORIGIN = 0x497C;        // s16 x, z (altitude at 4980h)
constexpr uint16_t SORTY_PLACE_MATRIX = 0x49A0;      // s16[9] Q15
constexpr uint16_t SORTY_DRAW_FLAGS = 0x49C6;        // u16
// TV sprite size of shape n at 4E58h + 2n: only shapes 37 and up have one,
// so the words lie past the queue order and the spin rate, up to the
// shared vertices (shapes 37..46).
constexpr uint16_t SORTY_SPRITE_SIZE = 0x4E58;
constexpr uint16_t SORTY_SPRITE_SIZE_FIRST = 37;
constexpr uint16_t SORTY_SPRITE_SIZE_END = 47;
constexpr uint16_t SORTY_SPIN_RATE = 0x4EA0;         // s16
constexpr uint16_t SORTY_SHARED_VIEW = 0x4EB6;       // s32 x, y, z (16 bytes) per shared vertex
constexpr uint16_t SORTY_SHARED_VIEW_SIZE = 16;
constexpr uint16_t SORTY_SHARED_VIEW_MAX = 256;
constexpr uint16_t SORTY_DIV0_SAVE = 0x5EB6;         // u16 x 2: interrupt-0 vector
constexpr uint16_t SORTY_PLANE_VIS = 0x76D2;         // u8[256]
constexpr uint16_t SORTY_PLANE_SHADE = 0x77D2;       // u8[256]
constexpr uint16_t SORTY_BSP_ORDER = 0x78D2;         // u8[256], FFh end
constexpr uint16_t SORTY_VERTEX_USED = 0x79D2;       // u8[256]
constexpr uint16_t SORTY_MODEL_TAB_LEN = 256;        // planes, order entries and vertices a model may have
constexpr uint16_t SORTY_VIEW_TRANSPOSE = 0x7B0A;    // s16[9]
constexpr uint16_t SORTY_OBJVIEW_MATRIX = 0x7B1C;    // s16[9]
constexpr uint16_t SORTY_OBJ_TRANSPOSE = 0x7B2E;     // s16[9]
constexpr uint16_t SORTY_PART_SLOTS = 0x7B40;        // per moving part: matrix, own transpose
constexpr uint16_t SORTY_PART_SLOTS_SIZE = 36;
constexpr uint16_t SORTY_PART_SLOTS_MAX = 7;
constexpr uint16_t SORTY_EYE_SLOTS = 0x7C3C;         // s16 x, y, z per part (0 the object)
constexpr uint16_t SORTY_LIGHT_SLOTS = 0x7C6C;       // s16 x, y, z per part
constexpr uint16_t SORTY_PART_SLOT3_SIZE = 6;
constexpr uint16_t SORTY_PARTS_MAX = 8;              // the object and its seven moving parts
constexpr uint16_t SORTY_OBJ_POS = 0x7C9C;           // s16 x, y, z
constexpr uint16_t SORTY_OBJ_VIEW = 0x7CA2;          // s32 x, y, z
constexpr uint16_t SORTY_PART_ORIGIN = 0x7CAE;       // s32 x, y, z per part
constexpr uint16_t SORTY_PART_ORIGIN_SIZE = 12;
constexpr uint16_t SORTY_PIVOT_SCRATCH = 0x7D0E;     // s32 x 3
constexpr uint16_t SORTY_VIEW_VERTEX_BASE = 0x7D1A;  // u16 C688h
constexpr uint16_t SORTY_OBJ_MATRIX_PTR = 0x7D1C;
constexpr uint16_t SORTY_PART_STATE_PTR = 0x7D1E;
constexpr uint16_t SORTY_CUR_MATRIX_PTR = 0x7D20;
constexpr uint16_t SORTY_PART_ORIGIN_PTR = 0x7D26;
constexpr uint16_t SORTY_PART_COUNT = 0x7D28;        // s16
constexpr uint16_t SORTY_PLANE_COUNT = 0x7D2A;       // s16
constexpr uint16_t SORTY_VERTEX_COUNT = 0x7D2C;      // s16
constexpr uint16_t SORTY_PERSP_SCALE = 0x7D2E;       // u16
constexpr uint16_t SORTY_PLANE_VIS_NEXT = 0x7D38;    // byte
constexpr uint16_t SORTY_ASPECT_OFF = 0x7D3A;        // u16
constexpr uint16_t SORTY_ELEM_EDGES = 0x7D3E;        // u16 edge count of the element drawn
constexpr uint16_t SORTY_ELEM_LIST = 0x7D40;         // u16 its list offset
constexpr uint16_t SORTY_BSP_VIS_BASE = 0x7D4A;      // u16 76D2h
constexpr uint16_t SORTY_LIGHT_PTR = 0x7D4C;         // u16
constexpr uint16_t SORTY_LAST_EDGE = 0x7D4E;         // u16 EdgeRec offset of the line drawn last
constexpr uint16_t SORTY_LIGHT_SOURCE = 0x7D54;      // s16 x, y, z
constexpr uint16_t SORTY_PLANE_LIGHT = 0x7D5A;       // byte
constexpr uint16_t SORTY_HIT_STATE = 0x7D5C;         // byte
constexpr uint16_t SORTY_CUR_BANK_SEG = 0x8560;      // u16
constexpr uint16_t SORTY_EXPLOSION_SPRITES = 0x9188; // (offset, segment) per frame
constexpr uint16_t SORTY_EXPLOSION_SPRITES_MAX = 20;
constexpr uint16_t SORTY_BILLBOARD_SPRITES = 0x91D8; // (offset, segment) per frame
constexpr uint16_t SORTY_BILLBOARD_SPRITES_MAX = 191;  // room up to the cell origin
constexpr uint16_t SORTY_LIGHT_STATE = 0x9874;       // u16
constexpr uint16_t SORTY_PART_STATES = 0xC02E;       // s16[15] part-state words of the drawn object
constexpr uint16_t SORTY_PART_STATES_LEN = 30;
constexpr uint16_t SORTY_BAND_OFFSETS = 0xC080;      // s16[16]
constexpr uint16_t SORTY_BAND_OFFSETS_LEN = 32;
constexpr uint16_t SORTY_VIEW_VERTEX = 0xC688;       // s32 x, y, z (16 bytes) per vertex
constexpr uint16_t SORTY_VIEW_VERTEX_SIZE = 16;
constexpr uint16_t SORTY_SCREEN_VERTEX = 0xD688;     // s32 x, y per vertex
constexpr uint16_t SORTY_SCREEN_VERTEX_SIZE = 8;
constexpr uint16_t SORTY_TILE_LEVEL = 0xE2FC;        // u16
constexpr uint16_t SORTY_FRUSTUM_X_PTR = 0xE53E;     // u16
constexpr uint16_t SORTY_FRUSTUM_Y_PTR = 0xE544;     // u16
// Second addresses.
constexpr uint16_t SORTY_PLACE_REC = SORTY_PLACE_ID;   // the placed record: id, view, position, angles
constexpr uint16_t SORTY_SKY_RED = SORTY_CUR_PAL + 3 * 136;  // 11E2h: red of the sky colour

// Second addresses inside the rows above.
constexpr uint16_t SORTY_CELL_ORDER_X = SORTY_CELL_ORDER;          // nine words
constexpr uint16_t SORTY_CELL_ORDER_Z = SORTY_CELL_ORDER + 18;     // nine words
constexpr uint16_t SORTY_CELL_ORDER_OCTANT_SIZE = 18;
constexpr uint16_t SORTY_BLOB_CURSOR_OFF = SORTY_BLOB_CURSOR;
constexpr uint16_t SORTY_BLOB_CURSOR_SEG = SORTY_BLOB_CURSOR + 2;
constexpr uint16_t SORTY_OWN_FLAGS_LO = SORTY_OWN_FLAGS;           // 9B04h
constexpr uint16_t SORTY_OWN_FLAGS_HI = SORTY_OWN_FLAGS + 1;       // 9B05h
constexpr uint16_t SORTY_MISSION_TARGET_PRIMARY = SORTY_MISSION_TARGETS;
constexpr uint16_t SORTY_MISSION_TARGET_SECONDARY = SORTY_MISSION_TARGETS + 18;
constexpr uint16_t SORTY_THEATRE_COUNT = 9;
constexpr uint16_t SORTY_SINE_COUNT = 257;
constexpr uint16_t SORTY_CLASS_TAB_LEN = 128;   // class bytes per bank

// Single-routine areas named here because shared words lie inside them.
constexpr uint16_t SORTY_TIMER_BLOCK = 0x262B;
constexpr uint16_t SORTY_WORLD_STEP_WORDS = 0x3D72;
constexpr uint16_t SORTY_CMD_KEY_WORDS = 0x43B4;
// Anchors of the terrain pass's tile tables.
constexpr uint16_t SORTY_CHILD_TILES_1 = 0x9904;
constexpr uint16_t SORTY_CHILD_TILES_2 = 0x9B08;
constexpr uint16_t SORTY_CHILD_TILES_3 = 0x9D10;
constexpr uint16_t SORTY_TILES_L3 = 0x9F68;
constexpr uint16_t SORTY_TILES_L4 = 0xB00C;
constexpr uint16_t SORTY_SCENERY_STATE_REC = 0xB772;

// Terrain and world-object passes: tile levels, the moving map's state,
// the scenery override records and the fire puffs.
constexpr uint16_t SORTY_LEVEL_ON = 0x04FA;          // u16[5] non-zero: tile level drawn
constexpr uint16_t SORTY_SCENERY_SERIAL = 0x0504;    // u16 running number of placed scenery
constexpr uint16_t SORTY_LEVEL_BOUND = 0x0506;       // u16[5] cells per side of each tile level
constexpr uint16_t SORTY_TERRAIN_LEVELS = 5;
constexpr uint16_t SORTY_MAP_LEVELS = 0x0CFC;        // u16[5] tile level drawn at each map level
constexpr uint16_t SORTY_FIRE_PUFF_SLOT = 0x3A5C;    // FirePuffSlot 6 x 8
constexpr uint16_t SORTY_FIRE_PUFF_SLOT_SIZE = 8;
constexpr uint16_t SORTY_FIRE_PUFF_SLOT_MAX = 6;
constexpr uint16_t SORTY_PUFF_JITTER = 0x436A;       // s16[7] angle offsets of a fire puff
constexpr uint16_t SORTY_PUFF_JITTER_LEN = 14;
constexpr uint16_t SORTY_CELL_ORIGIN = 0x94D6;       // s16 x, z, altitude relative to the cell
constexpr uint16_t SORTY_MAP_TILE_PX = 0x94DE;       // s16 tile size in pixels
constexpr uint16_t SORTY_MAP_TILES_SIDE = 0x94E0;    // s16 tiles per side
constexpr uint16_t SORTY_MAP_CENTRE_X = 0x94E2;      // s16 map centre x, shifted
constexpr uint16_t SORTY_MAP_CENTRE_Z = 0x94E4;      // s16 map centre z, shifted
constexpr uint16_t SORTY_MAP_CLASS_WANTED = 0x94E6;  // u16 class bit wanted at map levels 3 and 4
constexpr uint16_t SORTY_MAP_LEVEL = 0x94E8;         // u16 map level being drawn
constexpr uint16_t SORTY_TGT_SEARCH_WAIT = 0xB28E;   // u16 passes before the next ground search
constexpr uint16_t SORTY_SCENERY_STATE_REC_SIZE = 5;
constexpr uint16_t SORTY_SCENERY_STATE_REC_MAX = 30;  // the room up to B808h
constexpr uint16_t SORTY_MAP_SHIFT = 0xDECC;         // u16 shift of the map level being drawn
constexpr uint16_t SORTY_SCENERY_IDS_MAX = 128;
// Result block of the last scenery search, from BA14h: the effective id,
// then (as scenery_hit) the distance, world x and z, the record's offset,
// level, index, cell x, cell z and the new state.
constexpr uint16_t SORTY_SCENERY_FOUND = 0xBA14;     // u16 effective id byte of the object found
constexpr uint16_t SFOUND_ID = 0, SFOUND_DIST = 2, SFOUND_X = 4, SFOUND_Z = 8, SFOUND_REC = 12;
constexpr uint16_t SFOUND_LEVEL = 14, SFOUND_INDEX = 15, SFOUND_CX = 16, SFOUND_CZ = 17, SFOUND_STATE = 18;

// own_flags bits: low byte (9B04h).
constexpr uint8_t SORTY_FLAG_GEAR_UP = 0x01;
constexpr uint8_t SORTY_FLAG_FLAPS = 0x02;
constexpr uint8_t SORTY_FLAG_BAY_OPEN = 0x04;
constexpr uint8_t SORTY_FLAG_BRAKES = 0x08;
constexpr uint8_t SORTY_FLAG_JAMMER1 = 0x10;
constexpr uint8_t SORTY_FLAG_JAMMER2 = 0x20;
// High byte (9B05h).
constexpr uint8_t SORTY_FLAG2_N_KEY = 0x01;
constexpr uint8_t SORTY_FLAG2_TV_HELD = 0x02;
constexpr uint8_t SORTY_FLAG2_F9 = 0x04;
constexpr uint8_t SORTY_FLAG2_TEST_MODE = 0x10;
constexpr uint8_t SORTY_FLAG2_SECONDARY_DONE = 0x20;
constexpr uint8_t SORTY_FLAG2_PRIMARY_DONE = 0x40;

// EdgeRec as built: six s32 values.
constexpr uint16_t EDGE_XA = 0, EDGE_YA = 4, EDGE_XB = 8, EDGE_YB = 12, EDGE_NX = 16, EDGE_NY = 20;
// EdgeRec after clipping: words.
constexpr uint16_t EDGE_CXA = 0, EDGE_FLAGS = 2, EDGE_CYA = 4, EDGE_WALL_A = 6;
constexpr uint16_t EDGE_CXB = 8, EDGE_CYB = 12, EDGE_WALL_B = 14;

// AircraftTypeRec fields.
constexpr uint16_t ACTYPE_NAME = 0, ACTYPE_NAME2 = 7, ACTYPE_MAX_SPEED = 18, ACTYPE_RANGE = 20;
constexpr uint16_t ACTYPE_TURN_RATE = 22, ACTYPE_EMITTER = 24, ACTYPE_NEAR_SHAPE = 26;
constexpr uint16_t ACTYPE_FAR_SHAPE = 28, ACTYPE_KILLS = 30;
// EmitterTypeRec fields.
constexpr uint16_t EMITTER_RANGE = 0, EMITTER_POWER = 2, EMITTER_FLAGS = 4;
// WeaponClassRec fields.
constexpr uint16_t WCLASS_NAME = 0, WCLASS_RANGE = 8, WCLASS_SPEED = 10, WCLASS_SEEKER = 12;
constexpr uint16_t WCLASS_AGILITY = 14, WCLASS_SHAPE = 16;
// StoreRec fields.
constexpr uint16_t STORE_NAME = 0, STORE_CLASS = 12, STORE_ICON = 14;
// LampRec fields.
constexpr uint16_t LAMP_X = 0, LAMP_Y = 2, LAMP_W = 4, LAMP_H = 6, LAMP_SET = 8, LAMP_STATE = 10;
// MissionTargetRec fields.
constexpr uint16_t MTARGET_KIND = 0, MTARGET_SITE = 2, MTARGET_BASE = 4;

// Offset of record i of an array: 16-bit, wrapping like the original's
// address arithmetic. Callers bound i by the array's _MAX first.
constexpr uint16_t sorty_rec(uint16_t base, uint16_t stride, uint16_t i) {
  return uint16_t(base + stride * i);
}
// Safety: a count read from the segment (a corrupt image or a stray write)
// never walks a table past its room: negative counts give 0.
constexpr uint16_t sorty_bound_count(int32_t count, uint16_t max) {
  return count < 0 ? 0 : count > max ? max : uint16_t(count);
}
constexpr bool sorty_index_ok(int32_t i, uint16_t max) { return i >= 0 && i < max; }

// Map z of a fine z position: 8000h - ((z32 + 16) >> 5), modulo 10000h
// (an arithmetic shift of the 32-bit value).
constexpr uint16_t sorty_own_z(int32_t own_z32) {
  return uint16_t(0x8000 - ((own_z32 + 16) >> 5));
}

inline int32_t dg_s32(uint16_t off) { return int32_t(dg_u32(off)); }
inline int8_t dg_s8(uint16_t off) { return int8_t(dg_u8(off)); }

// One row of the segment map, for the layout check and for dumps.
struct SortyDgRow {
  uint16_t off;
  uint16_t size;
  const char *name;
};
extern const SortyDgRow sorty_dg_rows[];
extern const int sorty_dg_row_count;
// Pairs of rows (by name) that share bytes on purpose: an area of one
// routine that holds shared words.
struct SortyDgShare {
  const char *outer;
  const char *inner;
};
extern const SortyDgShare sorty_dg_shares[];
extern const int sorty_dg_share_count;
// The smallest row holding offset off, nullptr when no row does.
const SortyDgRow *sorty_dg_find(uint16_t off);

// --- variables of single areas of the flight program (its start-up, frame
// loop, timer, keys, keypad stick, palettes, world step and views) ---
constexpr uint16_t SORTY_FULL_TERRAIN = 0x034A;  // u16 toggled by Alt-W
constexpr uint16_t SORTY_WORD_0CA8 = 0x0CA8;  // cleared after the theatre files
constexpr uint16_t SORTY_RT_RAMP = 0x1212;  // colours 152-159 outside the cockpit (cur_pal's own)
constexpr uint16_t SORTY_ADV_PAL = 0x134A;  // the quit requester's picture
constexpr uint16_t SORTY_PATCH_112 = 0x1F4A;  // colours 112-127 for sets a, b, c, 48 bytes each
constexpr uint16_t SORTY_PATCH_160 = 0x1FDA;  // colours 160-175 for sets a, b, c
constexpr uint16_t SORTY_GREEN_RAMP = 0x206A;  // colours 152-159 in the front cockpit
constexpr uint16_t SORTY_TIMER_ON = 0x262B;  // byte: 1 while the routine is installed
constexpr uint16_t SORTY_TIMER_W0 = 0x262C;  // two words cleared at install
constexpr uint16_t SORTY_TIMER_W1 = 0x262E;
constexpr uint16_t SORTY_TIMER_RATE = 0x2630;  // u16 rate word
constexpr uint16_t SORTY_TIMER_RATE2 = 0x2632;  // u16
constexpr uint16_t SORTY_NOISE_CLASS = 0x2636;  // u16: 1 normal
constexpr uint16_t SORTY_TIMER_FLAG = 0x2638;  // byte
constexpr uint16_t SORTY_NOISE_STEPS = 0x2639;  // u16 noise steps per tick
constexpr uint16_t SORTY_BASE_RATE = 0x263B;  // u16
constexpr uint16_t SORTY_TIMER_B63F = 0x263F;  // byte
constexpr uint16_t SORTY_TIMER_W640 = 0x2640;  // u16
constexpr uint16_t SORTY_TICK_COUNT2 = 0x2648;  // u16 second tick counter
constexpr uint16_t SORTY_POLL_PHASE = 0x264B;  // byte 0..6
constexpr uint16_t SORTY_KPAD_X = 0x2CD6;
constexpr uint16_t SORTY_KPAD_Y = 0x2CD7;
constexpr uint16_t SORTY_KPAD_HELD = 0x2CD8;  // direction flags of the key held, 0 none
constexpr uint16_t SORTY_KPAD_PRESS_TICK = 0x2CD9;  // u16 BIOS tick count at the last press
constexpr uint16_t SORTY_KPAD_PREV_SCAN = 0x2CDB;
constexpr uint16_t SORTY_KPAD_LAST = 0x2CDC;  // direction flags of the last press
constexpr uint16_t SORTY_KPAD_SKIP = 0x2CDD;  // scan-code bytes still to skip
constexpr uint16_t SORTY_KPAD_DIRS = 0x2CDE;  // flags per scan code 29h..51h
constexpr uint16_t SORTY_PROBE_DELAY = 0x2E00;  // s16 frames before the probe counts
constexpr uint16_t SORTY_VIEW_POLY = 0x2E38;  // 4 points filled in view 44h
constexpr uint16_t SORTY_MSG_DELIVERED = 0x2E4E;
constexpr uint16_t SORTY_MSG_LANDED = 0x2E5E;
constexpr uint16_t SORTY_CAM_SHIFT = 0x3D70;  // s16, 2..8: camera distance as a shift
constexpr uint16_t SORTY_NEAREST_PREV = 0x3D72;  // s16
constexpr uint16_t SORTY_ON_BASE_BOX = 0x3D74;  // u16
constexpr uint16_t SORTY_RATE_FRAMES = 0x3D78;
constexpr uint16_t SORTY_RUNWAY_DIR_TAB = 0x3D7C;  // s16 per theatre
constexpr uint16_t SORTY_APPROACH_CALLED = 0x3D94;  // u16
constexpr uint16_t SORTY_LANDING_COUNT = 0x3D9A;  // u16
constexpr uint16_t SORTY_TIMER_RATE_INIT = 0x4280;
constexpr uint16_t SORTY_TV_SHAPE = 0x4362;  // u16 shape shown on the TV page
constexpr uint16_t SORTY_TEXT_DETAIL = 0x437A;
constexpr uint16_t SORTY_TEXT_SENS = 0x4388;
constexpr uint16_t SORTY_TEXT_FRAME = 0x4399;
constexpr uint16_t SORTY_TEXT_WAIT = 0x43A4;
constexpr uint16_t SORTY_TEXT_SOUND = 0x43A6;
constexpr uint16_t SORTY_TV_REAIMED = 0x43B4;  // u16 set when the TV camera is re-aimed
constexpr uint16_t SORTY_FIRE_DELAY = 0x43BC;  // s16 frames until the next release
constexpr uint16_t SORTY_ECM_COUNT = 0x43C4;  // s16 jammer 2 frames
constexpr uint16_t SORTY_WORD_98FE = 0x98FE;
constexpr uint16_t SORTY_SND_COUNT_B = 0x9D0A;  // countdown, sound 42 at its end
constexpr uint16_t SORTY_TARGET_DONE = 0x9D0E;  // u16 cleared on a re-aim or a dropped designation
constexpr uint16_t SORTY_SCENERY_PTR = 0x9F10;
constexpr uint16_t SORTY_NAV_MODE = 0xB80C;  // u16 1 while the route is edited
constexpr uint16_t SORTY_FILE_SIZE = 0xC074;  // u32 size of the file loaded last
constexpr uint16_t SORTY_TRAFFIC_C0B6 = 0xC0B6;  // counters shifted every 128 frames
constexpr uint16_t SORTY_TRAFFIC_C600 = 0xC600;
constexpr uint16_t SORTY_TRAFFIC_DE8C = 0xDE8C;
constexpr uint16_t SORTY_BLOB_DIR = 0xDE8E;  // 1 block to segment, 0 back
constexpr uint16_t SORTY_OBJ_X32 = 0xDE98;  // s32 fine x of the viewed object
constexpr uint16_t SORTY_OBJ_Z32 = 0xDE9E;  // s32 fine z from the north edge
constexpr uint16_t SORTY_OBJ_ALT = 0xDEA6;  // s16
constexpr uint16_t SORTY_OBJ_CODE = 0xDEA8;  // u16 80h + unit, 100h + site, or a TrackSlot
constexpr uint16_t SORTY_EJECT_ALT = 0xDECA;  // s16 height of the pilot after the ejection
constexpr uint16_t SORTY_STEP_LOCK_WARNING = 0xDED6;
constexpr uint16_t SORTY_SND_COUNT_A = 0xDED8;  // countdown, sound 41 at its end
constexpr uint16_t SORTY_DECK_PHASE = 0xDFDE;  // u16
constexpr uint16_t SORTY_TICKS_PER_FRAME = 0xE54E;

// --- detection, threats, damage and the threat scope ---
constexpr uint16_t SORTY_CELL_ORIGIN_TAB = 0x04F4;  // s16[-1..1]: origin shift of a neighbour cell (image)
constexpr uint16_t SORTY_THREAT_BAR_COLOUR = 0x3D6C;  // u16
constexpr uint16_t SORTY_ANY_CLASS = 0x3D76;  // u16 set by the target naming: any class can be found
constexpr uint16_t SORTY_LAMP_TIMER_RADAR = 0x3D92;  // u16 frames of the radar-warning lamp
constexpr uint16_t SORTY_TEXT_DETECTED = 0x3DDA;  // image message fragments
constexpr uint16_t SORTY_TEXT_FULL_ALERT = 0x3DE4;
constexpr uint16_t SORTY_TEXT_LAUNCH = 0x3DF0;
constexpr uint16_t SORTY_TEXT_SECONDARY_DONE = 0x3EAE;
constexpr uint16_t SORTY_TEXT_PRIMARY_DONE = 0x3EBD;
constexpr uint16_t SORTY_HIT_FLASH = 0x98EE;  // u16
constexpr uint16_t SORTY_LAST_SEEN_HEADING = 0x98F0;  // u16 angle
constexpr uint16_t SORTY_LAST_UNIT_HIT = SORTY_WORD_98FE;  // s16 UnitRec index, -1 none
constexpr uint16_t SORTY_CLOSE_PREV = 0xB054;  // s16 close attacking units of the previous frame
// The explosion: map x, z, altitude and its timer (negative: a small one).
constexpr uint16_t SORTY_EXPL_X = 0xC050;  // u16
constexpr uint16_t SORTY_EXPL_Z = 0xC052;  // u16
constexpr uint16_t SORTY_EXPL_ALT = 0xC054;  // s16
constexpr uint16_t SORTY_EXPL_TIMER = 0xC056;  // s16
constexpr uint16_t SORTY_THREAT_RANGE = 0xC070;  // s16
constexpr uint16_t SORTY_THREAT_ARC_LO = 0xC13A;  // s16, 256ths of a turn
constexpr uint16_t SORTY_THREAT_ARC_HI = 0xC13C;  // s16
constexpr uint16_t SORTY_SIG_SHOWN = 0xDEC8;  // s16 radar_signature the bars show
constexpr uint16_t SORTY_SPOTTED_COUNT = 0xDECE;  // s16
constexpr uint16_t SORTY_LAUNCH_WARN_COUNT = 0xDED2;  // s16
constexpr uint16_t SORTY_SITE_SPLIT = 0xE540;  // u16 sites of the defence network
constexpr uint16_t SORTY_THREAT_DOPPLER = 0xE54C;  // u16 emitter flag 01h of the threat shown
// --- weapons, countermeasures, guns and the object overlay ---
constexpr uint16_t SORTY_CM_STOCK = 0x3636;  // s16 per countermeasure type 1..3 at 3636h + 2 x type
constexpr uint16_t SORTY_CM_STOCK_FIRST = 0x3638;
constexpr uint16_t SORTY_CM_STOCK_LEN = 6;
// The suitability table lies inside the room store_rec is given (31
// records reach 3992h), so it has no row of its own: the image holds only
// the stores below it.
constexpr uint16_t SORTY_SUIT_TAB = 0x386A;  // s8[store][16]: blast suitability per target kind
constexpr uint16_t SORTY_SUIT_TAB_ROWS = 20;  // the room up to the countermeasure slots
constexpr uint16_t SORTY_SUIT_TAB_LEN = 320;
constexpr uint16_t SORTY_LAMP_TIMER_CHAFF = 0x3D8E;  // s16 frames of lamp 14 (world-step words)
constexpr uint16_t SORTY_LAMP_TIMER_FLARE = 0x3D90;  // s16 frames of lamp 15
constexpr uint16_t SORTY_PHOTO_COUNT = 0x41F2;  // s16
constexpr uint16_t SORTY_PHOTO_DELAY = 0x41F4;  // s16 frames until the next photo
constexpr uint16_t SORTY_TV_ANIM = 0x42E0;  // s16 step 0..5 of the seeker animation
constexpr uint16_t SORTY_TV_CROSS_TAB = 0x42E2;  // s16 per step: seeker cross gap (image)
constexpr uint16_t SORTY_TV_BRACKET_TAB = 0x42F2;  // s16 per step: lock bracket half size (image)
constexpr uint16_t SORTY_SEEK_DIST = 0x94F4;  // s16
constexpr uint16_t SORTY_SEEK_BEARING = 0x94F6;  // u16 angle
constexpr uint16_t SORTY_RAW_SX = 0x9500;  // s16 screen x of a point outside the limits
constexpr uint16_t SORTY_PHOTO_PREV = 0x9504;  // u16
constexpr uint16_t SORTY_UNIT_GSPEED = 0x9506;  // s16
constexpr uint16_t SORTY_BUTTON1_PREV = 0x9508;  // u16
constexpr uint16_t SORTY_CAM_PHOTO_PITCH = 0x98CE;  // s16 camera pitch of the photo view
constexpr uint16_t SORTY_GUN_FIRING = 0x98EA;  // u16
constexpr uint16_t SORTY_PHOTO_ARMED = 0x9D08;  // u16
constexpr uint16_t SORTY_TARGET_DONE_FLAG = SORTY_TARGET_DONE;
constexpr uint16_t SORTY_TV_BOX_X = 0xB050;  // s16 bracket centre x
constexpr uint16_t SORTY_PHOTO_HITS = 0xB28C;  // u16 bit 0 primary, bit 1 secondary
constexpr uint16_t SORTY_SITE0_SAVE = 0xB290;  // SiteRec copy of pseudo-site 0
constexpr uint16_t SORTY_BOMB_SIGHT_ROW = 0xC684;  // s16 (set by the HUD overlay)
constexpr uint16_t SORTY_TV_AIM = 0xDED4;  // u16 angle of the TV camera's aim
constexpr uint16_t SORTY_TV_CAM_MODE = 0xE554;  // u16
constexpr uint16_t SORTY_GROUND_LOCK = 0xE55C;  // u16
// Image texts of the weapons and the overlay.
constexpr uint16_t TXT_CM_EMPTY = 0x3DA7, TXT_CM_FLARE = 0x3DB8, TXT_CM_CHAFF = 0x3DBE;
constexpr uint16_t TXT_CM_DECOY = 0x3DC4, TXT_CM_AWAY = 0x3DCA;
constexpr uint16_t TXT_BOMB_IMPACT = 0x3E40, TXT_BOMB_DESTROYED = 0x3E49, TXT_BLAST_SELF = 0x3E58;
constexpr uint16_t TXT_WPN_IMPACT = 0x3E82, TXT_HIT_BY = 0x3E91, TXT_NO_EFFECT = 0x3E99, TXT_WPN_HIT = 0x3EA5;
constexpr uint16_t TXT_BAY_CLOSED = 0x3ECC, TXT_ON_GROUND = 0x3ED7, TXT_TANK_USED = 0x3EED;
constexpr uint16_t TXT_RELEASED = 0x3EFB;
constexpr uint16_t TXT_GUN_KILL = 0x41F6, TXT_GUN_HIT_SELF = 0x420C, TXT_GUN_GROUND = 0x421B;
constexpr uint16_t TXT_PHOTO = 0x4231, TXT_PHOTO_ODD = 0x4238, TXT_PHOTO_EVEN = 0x423F, TXT_PHOTO_TARGET = 0x4246;
constexpr uint16_t TXT_WCAM_ODD = 0x425B, TXT_WCAM_EVEN = 0x4263, TXT_SITE_NAME = 0x426B, TXT_SITE_NAME2 = 0x4270;
constexpr uint16_t TXT_PRIMARY = 0x4271, TXT_SECONDARY = 0x4280, TXT_INTEREST = 0x4291, TXT_UNIT_PRIMARY = 0x429B;
constexpr uint16_t TXT_DELIVER = 0x42AA, TXT_DELIVER_BRG = 0x42B7, TXT_DELIVER_NEAR = 0x42CD;
constexpr uint16_t TXT_RANGE_A = 0x430A, TXT_RANGE_B = 0x4311, TXT_RANGE_C = 0x4313;
// The explosion words and last_unit_hit, placed as the threat area places
// them (the same names and offsets): one of the two definitions goes when
// both areas meet.
// --- cockpit displays: the moving map and display control, the TV and
// FLIR camera, the display text pages and the HUD overlay frame ---
constexpr uint16_t SORTY_MAP_WIN_W = 0x98CA;  // s16 map window width (77)
constexpr uint16_t SORTY_MAP_WIN_H = 0x98CC;  // s16 map window height (60)
constexpr uint16_t SORTY_RMFD_LAMPS = 0x4068;  // u16 lamp per right page, at + 2 x page (19..24)
constexpr uint16_t SORTY_LMFD_LAMPS = 0x408A;  // u16 lamp per left page 0, 1
constexpr uint16_t SORTY_TV_LABEL_0 = 0x40CA;  // TV direction labels: straight ahead
constexpr uint16_t SORTY_TV_LABEL_8000 = 0x40D2;  // behind
constexpr uint16_t SORTY_TV_LABEL_4000 = 0x40DA;  // right
constexpr uint16_t SORTY_TV_LABEL_C000 = 0x40E2;  // left
constexpr uint16_t SORTY_TV_LABEL_STYLE = 0x4826;  // u16: 1 selects colours 47 on 46
constexpr uint16_t SORTY_NUM_BUF = 0xDEAA;  // 12-byte "%d" buffer of the display texts
constexpr uint16_t SORTY_NUM_BUF_LEN = 12;
// Fixed texts of the display pages.
constexpr uint16_t SORTY_TXT_LABEL_SEP = 0x3DD4;  // between a site's class and its name
constexpr uint16_t SORTY_TXT_NAV_TITLE = 0x40EA;
constexpr uint16_t SORTY_TXT_NAV_LEG = 0x40EF;
constexpr uint16_t SORTY_TXT_NAV_DIST = 0x40FA;
constexpr uint16_t SORTY_TXT_NAV_DIST_END = 0x40FC;
constexpr uint16_t SORTY_TXT_NAV_TIME = 0x4100;
constexpr uint16_t SORTY_TXT_NAV_TIME_END = 0x4101;
constexpr uint16_t SORTY_TXT_CLOCK_LEAD = 0x410B;
constexpr uint16_t SORTY_TXT_CLOCK_SEP = 0x410C;
constexpr uint16_t SORTY_TXT_CLOCK_LEAD_S = 0x410E;
constexpr uint16_t SORTY_TXT_CLOCK_SEP_H = 0x410F;
constexpr uint16_t SORTY_TXT_CLOCK_SEP_M = 0x4111;
constexpr uint16_t SORTY_TXT_ZERO = 0x4113;
constexpr uint16_t SORTY_TXT_WPN_COUNT = 0x4115;
constexpr uint16_t SORTY_TXT_WPN_NAME = 0x4117;
constexpr uint16_t SORTY_TXT_SECONDARY_DONE = 0x4118;
constexpr uint16_t SORTY_TXT_PRIMARY_DONE = 0x4122;
constexpr uint16_t SORTY_TXT_DONE_MID = 0x412A;
constexpr uint16_t SORTY_TXT_DONE_LINE = 0x4133;
constexpr uint16_t SORTY_TXT_NAMED = 0x41CA;
constexpr uint16_t SORTY_TXT_TIME_ON = 0x41CF;
constexpr uint16_t SORTY_TXT_TIME_LATE = 0x41D7;
constexpr uint16_t SORTY_TXT_LANDING = 0x41E4;
constexpr uint16_t SORTY_TXT_ILS = 0x41EE;
// TV and FLIR camera.
constexpr uint16_t SORTY_TV_DIST_BY_KIND = 0x4340;  // s16[8] camera distance per object kind
constexpr uint16_t SORTY_TV_SCALE_BY_KIND = 0x4350;  // s16[8] scene scale per kind, tracking pass
constexpr uint16_t SORTY_TV_ZOOM_TEXT = 0x433C;  // first byte '8' - kind
constexpr uint16_t SORTY_TV_HEADING_TEXT = 0x4364;
constexpr uint16_t SORTY_TV_RENDERED = 0x9D08;  // u16 set on every camera render
constexpr uint16_t SORTY_TV_SPRITE_SEL = 0x9D0C;  // s16 effect sprite selector
constexpr uint16_t SORTY_TV_MODE = 0xE554;  // u16 camera mode of the last render
constexpr uint16_t SORTY_TV_TARGET_DIST = 0xC576;  // s16 aircraft to target, tracking camera
constexpr uint16_t SORTY_TV_OBJ_DIST = 0x950C;  // s16 object distance in the picture
constexpr uint16_t SORTY_TV_HZ_SCALE = 0x950E;  // s16 horizon scale factor
constexpr uint16_t SORTY_TV_HEADING = 0xDED4;  // u16 camera heading
constexpr uint16_t SORTY_TV_PITCH = 0x9510;  // s16
constexpr uint16_t SORTY_TV_ROLL = 0x9512;  // s16
constexpr uint16_t SORTY_TV_FIXED_PITCH = 0x98CE;  // s16 own pitch - 6EFh, fixed camera
constexpr uint16_t SORTY_TV_SPRITE_TAB = 0x2472;  // far pointers of the effect sprites, indexed downward
// HUD overlay frame.
constexpr uint16_t SORTY_MASTER_LAMP = 0x409C;  // u16 master mode whose lamp is lit
constexpr uint16_t SORTY_STALL_SPEED = 0xE448;  // s16 reference speed of the stall lamp and error bar
constexpr uint16_t SORTY_FPM_ROW = 0xC684;  // s16 flight-path marker row
constexpr uint16_t SORTY_WP_BEARING = 0xC078;  // u16 bearing to the current waypoint
constexpr uint16_t SORTY_CROSS_BLINK = 0xB28C;  // u16 the cross blinks
constexpr uint16_t SORTY_LEAD_X = 0xE546;  // s16 gun-sight lead offsets to the air target
constexpr uint16_t SORTY_LEAD_Y = 0xE550;
constexpr uint16_t SORTY_MSG_SWITCH = 0x365A;  // u16 message line outside the plain front view
constexpr uint16_t SORTY_TXT_WPN_PREFIX = 0x40A0;
constexpr uint16_t SORTY_TXT_WPN_MID = 0x40A1;
constexpr uint16_t SORTY_TXT_GUN = 0x40A3;
constexpr uint16_t SORTY_TXT_TIME_COMP = 0x40A8;
constexpr uint16_t SORTY_TXT_NO_DAMAGE = 0x40AE;
constexpr uint16_t SORTY_TXT_WP_MSG = 0x40B7;
constexpr uint16_t SORTY_TXT_WP_MSG_END = 0x40C1;

// --- cockpit panel and lamps, the HUD and cockpit drawing primitives and
// the HUD front display ---
constexpr uint16_t SORTY_MSG_TEXT = 0xC578;  // text of the HUD message line
constexpr uint16_t SORTY_MSG_TEXT_LEN = 80;  // up to the hit counter at C5C8h
constexpr uint16_t SORTY_DIGIT_GLYPH_X = 0x45E0;  // u16 source x per character (row 31 of page 2)
constexpr uint16_t SORTY_DIGIT_GLYPH_ZERO = 0x4640;  // u16 source x of '0' and of non-digits
constexpr uint16_t SORTY_DIGIT_SLOT = 0x4654;  // per readout slot: x, y, maximum characters
constexpr uint16_t SORTY_DIGIT_SLOT_SIZE = 6;
constexpr uint16_t SORTY_DIGIT_SLOT_MAX = 5;  // slots of the table up to the lamp colours
constexpr uint16_t SORTY_PAD_NUM3 = 0x2E4A;  // 3-byte padded number field
constexpr uint16_t SORTY_NUM_TEXT = 0xB274;  // "%d" of the fuel, throttle and number readouts
constexpr uint16_t SORTY_CM_NUM_TEXT = 0xDEB4;  // "%d" of the countermeasure readouts
constexpr uint16_t SORTY_PAD_NUM2 = 0x3DA4;  // 2-byte padded countermeasure field
constexpr uint16_t SORTY_CM_SLOTS = 0x3D9C;  // u16 readout slot per countermeasure type 1..3
constexpr uint16_t SORTY_HUD_NUM_TEXT = 0xC5D8;  // number texts of hud_num_left/right
constexpr uint16_t SORTY_NUM_TEXT_LEN = 12;
constexpr uint16_t SORTY_GLIDE_ROW_SHOWN = 0x46C4;  // s16 row highlighted now
constexpr uint16_t SORTY_GLIDE_ROWS = 0x46C6;  // per row 1..3: y, height, highlight colour
constexpr uint16_t SORTY_LAMP_COLOURS = 0x4672;  // 16 bytes per set: (off, on) word pairs
constexpr uint16_t SORTY_LAMP_LINKS = 0x3F02;  // 6 bytes: lamp, dark value, last value
constexpr uint16_t SORTY_LAMP_LINK_SIZE = 6;
constexpr uint16_t SORTY_LAMP_LINK_MAX = 17;
constexpr uint16_t LINK_LAMP = 0, LINK_DARK = 2, LINK_LAST = 4;
constexpr uint16_t SORTY_LAMP_TIMERS = 0x3D8E;  // s16 countdowns of lamps 14, 15, 24
constexpr uint16_t SORTY_PIT_BLIT = 0x4062;  // BlitKeyParams of cockpit_keyblit
constexpr uint16_t SORTY_ICON_BLIT = 0x4044;  // BlitKeyParams of mfd_icon
constexpr uint16_t SORTY_ADI_CTX_PTR = 0x0D1C;  // u16 offset of the attitude ball's GfxContext
// HUD front display.
constexpr uint16_t SORTY_HUD_TAPE_CTX = 0x284C;  // GfxContext of the tape labels
constexpr uint16_t SORTY_HUD_HDG_CTX = 0x2862;  // GfxContext of the heading labels
constexpr uint16_t SORTY_HUD_LADDER_CTX = 0x2878;  // GfxContext of the ladder labels
constexpr uint16_t SORTY_HUD_G_CTX = 0x288E;  // GfxContext of the G readout
constexpr uint16_t SORTY_HUD_TICK_BLIT = 0x28A4;  // BlitKeyParams of the heading ticks
constexpr uint16_t SORTY_HUD_SYMBOL_BLIT = 0x28C2;  // BlitKeyParams of the HUD symbol
constexpr uint16_t SORTY_HUD_BLIT3 = 0x28E0, SORTY_HUD_BLIT4 = 0x28FE;
constexpr uint16_t SORTY_HUD_BLIT_STRIDE = 30;
constexpr uint16_t SORTY_HUD_LAYOUT_TAB = 0x291C;  // layout words 291Ch..2948h
constexpr uint16_t SORTY_HUD_LAYOUT_TAB_END = 0x294A;
constexpr uint16_t SORTY_HUD_ALT_MOD = 0x294C;  // altitude mod 1000
constexpr uint16_t SORTY_HUD_HDG_OFF = 0x294E;  // heading label offset
constexpr uint16_t SORTY_HUD_HDG_X = 0x2950;
constexpr uint16_t SORTY_HUD_TICK_ROW = 0x2952;  // tape tick-strip row
constexpr uint16_t SORTY_HUD_HDG_FRAC = 0x2954;  // byte
constexpr uint16_t SORTY_HUD_COUNTDOWN = 0x2955;  // byte
constexpr uint16_t SORTY_HUD_SYMBOL_ON = 0x2956;  // byte
constexpr uint16_t SORTY_HUD_SPD_LABEL = 0x296C;  // 4 bytes written per label
constexpr uint16_t SORTY_HUD_TAPE_PHASE = 0x2971;  // byte
constexpr uint16_t SORTY_HUD_THOU_LABEL = 0x2972;
constexpr uint16_t SORTY_HUD_HUND_LABEL = 0x2976;
constexpr uint16_t SORTY_HUD_ALT_FIXED = 0x297A;
constexpr uint16_t SORTY_HUD_SPD_TAB_A = 0x297E, SORTY_HUD_SPD_TAB_B = 0x29CE;
constexpr uint16_t SORTY_HUD_THOU_TAB = 0x2A1E, SORTY_HUD_HUND_TAB = 0x2A1F;
constexpr uint16_t SORTY_HUD_HDG_LABELS = 0x2AAA;  // eight 8-byte labels
constexpr uint16_t SORTY_HUD_TICK_ROWS0 = 0x2AEA, SORTY_HUD_TICK_ROWS1 = 0x2AFE;
constexpr uint16_t SORTY_LADDER_X = 0x2B12, SORTY_LADDER_Y = 0x2B82;  // s16[56]
constexpr uint16_t SORTY_LADDER_POINTS = 56;
constexpr uint16_t SORTY_LADDER_COUNTS = 0x2BF2;  // per rung: M, N bytes
constexpr uint16_t SORTY_LADDER_ANCHORS = 0x2C0E;  // per rung: left, right point bytes
constexpr uint16_t SORTY_LADDER_DRAWN = 0x2C2A, SORTY_LADDER_TOTAL = 0x2C2B;  // bytes
constexpr uint16_t SORTY_LADDER_FIRST = 0x2C2C, SORTY_LADDER_LEFT = 0x2C2E;
constexpr uint16_t SORTY_LADDER_TEXTS = 0x2C30;  // 4 bytes per rung index + 11
constexpr uint16_t SORTY_LADDER_TEXTS_MAX = 23;
constexpr uint16_t SORTY_LADDER_LABEL = 0x2C8C;
constexpr uint16_t SORTY_LADDER_LOFF = 0x2C90;  // eight label offsets
constexpr uint16_t SORTY_LADDER_T0 = 0x264C, SORTY_LADDER_T1 = 0x26CC, SORTY_LADDER_T2 = 0x274C,
                   SORTY_LADDER_T3 = 0x27CC;  // 64 words each, by roll
constexpr uint16_t SORTY_PITCH_STEEP = 0xE542;  // byte: the ladder is drawn
constexpr uint16_t SORTY_G_TEXT = 0x98D0;
// --- per-frame effects and helpers (view distance limits, target naming) ---
constexpr uint16_t SORTY_RANGE_WORDS = 0x48A6;  // u16[6] distance limits 32 << (detail + i)
constexpr uint16_t SORTY_RANGE_WORDS_COUNT = 6;
constexpr uint16_t SORTY_RANGE_SUM = 0x48B2;    // u16 the last two limits added
constexpr uint16_t SORTY_RANGE_CLIP = 0x48B4;   // u16 twice the last limit, 4096..9999
constexpr uint16_t SORTY_WORD_409C = 0x409C;    // cleared by the cockpit widget reset
constexpr uint16_t SORTY_NAME_ANY_CLASS = 0x3D76;  // cleared once the targets are named
// --- flight model, flight keys and air-unit AI ---
constexpr uint16_t SORTY_JOY_CAL_MIN = 0x2CA2;  // dword: x and y words of the calibration's first entry
constexpr uint16_t SORTY_JOY_CAL_MAX = 0x2CAA;  // dword
constexpr uint16_t SORTY_JOY_CAL_CENTRE = 0x2CB2;  // dword
constexpr uint16_t SORTY_JOY_RAW = 0x2CCA;  // dword: raw x and y of the last read
constexpr uint16_t SORTY_BANK_G_TAB = 0x2D14;  // byte[128] load factor in 1/16 g by bank
constexpr uint16_t SORTY_BANK_G_TAB_LEN = 128;
constexpr uint16_t SORTY_STEP_ROT_YAW = 0x2DA6;  // s16[9] Q15
constexpr uint16_t SORTY_STEP_ROT_PITCH = 0x2DB8;  // s16[9] Q15
constexpr uint16_t SORTY_STEP_ROT_ROLL = 0x2DCA;  // s16[9] Q15
constexpr uint16_t SORTY_MAT_TMP = 0x2DDC;  // s16[9] Q15
constexpr uint16_t SORTY_STEP_COUNT = 0x2DF8;  // u16 step rotations since the last rebuild
constexpr uint16_t SORTY_EULER_FLAG = 0x2DFA;  // byte
constexpr uint16_t SORTY_RECENTRE_LOCK = 0x2E02;  // u16 frames
constexpr uint16_t SORTY_MANOEUVRE_TAB = 0x3A8C;  // s16[3][8][8]
constexpr uint16_t SORTY_MANOEUVRE_TAB_LEN = 384;
constexpr uint16_t SORTY_UNIT_TYPE_CUR = 0x94F0;  // s16 type of the unit being flown
constexpr uint16_t SORTY_CLOSE_COUNT = 0x94F2;  // u16 attackers in close combat this frame
constexpr uint16_t SORTY_G_TEXT_LEN = 8;
constexpr uint16_t SORTY_G_LOAD = 0x98DC;  // s16 1/16 g
constexpr uint16_t SORTY_STALL_INT = 0xB00A;  // u16 in own_speed units
constexpr uint16_t SORTY_ALPHA = 0xB758;  // u16 0..2000h
// The autopilot holds the waypoint bearing the HUD writes: one word.
constexpr uint16_t SORTY_HDG_HOLD = SORTY_WP_BEARING;  // u16 angle
constexpr uint16_t SORTY_ROLL_CMD = 0xDE8A;  // s16
constexpr uint16_t SORTY_PITCH_CMD = 0xE446;  // s16
