// The dialogs' string table: English texts built into the library, replaced by those of a
// language library while one is in use.
#pragma once

#include <string>

#include "ui/types.h"

enum dialog_string_id : unsigned {
  DLG_STR_INTERNAL = 1136,
  DLG_STR_RANGE = 1326,
  DLG_STR_NONE = 1333,
  DLG_STR_READ_FAILED = 1342,
  DLG_STR_MPEG1 = 1384,
  DLG_STR_VCD = 1385,
  DLG_STR_MPEG2 = 1386,
  DLG_STR_SVCD = 1387,
  DLG_STR_DVD = 1388,
  DLG_STR_TS = 1389,
  DLG_STR_NTSC = 1390,
  DLG_STR_PAL = 1391,
  DLG_STR_INI_EXTENSION = 1396,
  DLG_STR_FULL_STOP = 1399,
  DLG_STR_WRITE_FAILED = 1606,
  DLG_STR_DVB = 1607,
  DLG_STR_MICROMV = 1608,
  DLG_STR_DVHS = 1609,
  DLG_STR_ATSC = 1610,
  DLG_STR_ATSC_HDR = 1611,
  DLG_STR_SD_LIMITS = 1629,
  DLG_STR_DVD_VR = 1631,
  DLG_STR_HDV_HD1 = 1634,
  DLG_STR_HDV_HD2 = 1635,
  DLG_STR_CABLELABS = 1654,
  DLG_STR_D10 = 1669,
  DLG_STR_XDCAM_HD = 1670,
  DLG_STR_XDCAM_IMX = 1678,
  DLG_STR_AVCHD = 1707,

  // Built-in presets: 18 file names and their 18 display texts.
  DLG_STR_PRESET_FILE_FIRST = 1137,
  DLG_STR_PRESET_DISPLAY_FIRST = 1414,

  // The settings summary.
  DLG_STR_SUM_CUSTOM = 1344,
  DLG_STR_SUM_PRESET = 1345,
  DLG_STR_SUM_VIDEO = 1346,
  DLG_STR_SUM_FRAME_SIZE = 1347,
  DLG_STR_SUM_FRAME_RATE = 1348,
  DLG_STR_SUM_29_32 = 1349,
  DLG_STR_SUM_30_32 = 1350,
  DLG_STR_SUM_29_23 = 1351,
  DLG_STR_SUM_30_23 = 1352,
  DLG_STR_SUM_ASPECT = 1353,
  DLG_STR_SUM_CBR = 1354,
  DLG_STR_SUM_VBR_AVG = 1355,
  DLG_STR_SUM_VBR_QUALITY = 1356,
  DLG_STR_SUM_ERROR = 1357,
  DLG_STR_SUM_WARNING = 1358,
  DLG_STR_SUM_NO_VIDEO = 1359,
  DLG_STR_SUM_AUDIO_MPEG = 1360,
  DLG_STR_SUM_LAYER = 1361,
  DLG_STR_SUM_KBPS = 1362,
  DLG_STR_SUM_FREQUENCY = 1363,
  DLG_STR_SUM_MODE = 1364,
  DLG_STR_SUM_STEREO = 1365,
  DLG_STR_SUM_JOINT = 1366,
  DLG_STR_SUM_DUAL = 1367,
  DLG_STR_SUM_MONO = 1368,
  DLG_STR_SUM_CRC_ON = 1369,
  DLG_STR_SUM_CRC_OFF = 1370,
  DLG_STR_SUM_AUDIO_PCM = 1371,
  DLG_STR_SUM_NO_AUDIO = 1372,
  DLG_STR_SUM_MUX = 1373,
  DLG_STR_SUM_MUX_TYPE = 1374,
  DLG_STR_SUM_MUX_CBR = 1375,
  DLG_STR_SUM_MUX_VBR = 1376,
  DLG_STR_SUM_MUX_CBR_COMPUTED = 1377,
  DLG_STR_SUM_MUX_VBR_COMPUTED = 1378,
  DLG_STR_SUM_MAX_FILE = 1379,
  DLG_STR_SUM_MAX_FILE_OFF = 1380,
  DLG_STR_SUM_NO_MUX = 1381,
  DLG_STR_SUM_VIDEO_TYPE = 1383,
  DLG_STR_SUM_29_DROP = 1395,
  DLG_STR_SUM_29_NON_DROP = 1413,
  DLG_STR_SUM_SIZE = 1601,
  DLG_STR_SUM_SIZE_MINUTE = 1624,
  DLG_STR_SUM_59_32 = 1646,
  DLG_STR_SUM_60_32 = 1647,
  DLG_STR_SUM_59_23 = 1648,
  DLG_STR_SUM_60_23 = 1649,
  DLG_STR_SUM_50_22 = 1651,
  DLG_STR_SUM_AES3_302M = 1677,
  DLG_STR_SUM_AES3_331M = 1681,
  DLG_STR_SUM_AES3_382M = 1682,
  DLG_STR_SUM_BITS = 1691,
  DLG_STR_SUM_CHANNELS = 1692,
  DLG_STR_SUM_HDMV_LPCM = 1708,
};

enum { DLG_BUILTIN_PRESETS = 18 };

// The dialog shell.
enum dialog_shell_string_id : unsigned {
  DLG_STR_CAPTION = 1116,
  DLG_STR_HELP_FAILED = 1158,
  DLG_STR_CUSTOM_ENTRY = 1217,
  DLG_STR_OPEN_TITLE = 1218,
  DLG_STR_INI_FILTER = 1219,
  DLG_STR_SAVE_TITLE = 1220,
  DLG_STR_INI_DEFAULT_EXTENSION = 1398,
  DLG_STR_PAGE_BASIC = 1595,
  DLG_STR_PAGE_VIDEO = 1596,
  DLG_STR_PAGE_ADVANCED_VIDEO = 1597,
  DLG_STR_PAGE_AUDIO = 1598,
  DLG_STR_PAGE_MUX = 1599,
  DLG_STR_MPEG_FILTER = 1621,
  DLG_STR_MPEG_DEFAULT_EXTENSION = 1622,
  DLG_STR_MPEG_TITLE = 1623,
};

// The instance of the module that carries the built-in resources (registered on first use).
HINSTANCE dialog_own_instance();
// Where string and template lookups go: a language library's instance, or the own one.
HINSTANCE dialog_resource_instance();
// Null returns to the built-in resources.
void set_dialog_resource_instance(HINSTANCE instance);

// The localisation hook: a format text in, a replacement text or null out; null while none is
// installed. Every message printer passes its format through it.
typedef const char* (*dialog_localize_fn)(const char* format);
dialog_localize_fn dialog_localisation_hook();
void set_dialog_localisation_hook(dialog_localize_fn hook);
// The format through the hook (the format itself without a hook or a replacement).
const char* localized_format(const char* format);

// Where the dialog template `id` comes from: the current source when it has the template, else
// the built-in resources (a language library without templates translates only the texts).
HINSTANCE dialog_template_instance(int id);

// A string of the current resource source; the built-in text when the source lacks it; empty
// for an id the library does not know.
std::string dialog_string(unsigned id);
