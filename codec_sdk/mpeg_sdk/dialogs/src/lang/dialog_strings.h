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
};

// The instance of the module that carries the built-in resources (registered on first use).
HINSTANCE dialog_own_instance();
// Where string and template lookups go: a language library's instance, or the own one.
HINSTANCE dialog_resource_instance();
// Null returns to the built-in resources.
void set_dialog_resource_instance(HINSTANCE instance);

// A string of the current resource source; the built-in text when the source lacks it; empty
// for an id the library does not know.
std::string dialog_string(unsigned id);
