// Settings dialogs of the MPEG encoders: the caller's dialog record and its flag bits. The
// dialogs edit the first 1037 bytes of a combined block `mpeg_all_settings` (mpgcheck.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpgcheck.h"
#include "resource_lookup.h"
#include "ui/types.h"

// Pages and features of mpeg_dialog_params::flags.
enum : uint32_t {
  MPGDLG_PAGE_BASIC = 0x1,
  MPGDLG_PAGE_VIDEO = 0x2,
  MPGDLG_PAGE_ADVANCED_VIDEO = 0x4,
  MPGDLG_PAGE_AUDIO = 0x8,
  MPGDLG_PAGE_MUX = 0x10,
  MPGDLG_FILE_BUTTONS = 0x20,           // Load, Save and File Settings buttons
  MPGDLG_NO_VALIDATION = 0x40,          // no validation when the dialog opens
  MPGDLG_NO_NONE_AUDIO = 0x80,          // no "None" audio entry
  MPGDLG_WARNINGS_AS_ERRORS = 0x100,    // warnings shown in the error colour
  MPGDLG_FRAME_SIZE = 0x200,            // frame size editable and stored
  MPGDLG_SAMPLE_RATE = 0x400,           // audio sample rate settable and stored
  MPGDLG_FIELDS = 0x800,                // fields choice
  MPGDLG_DEINTERLACE = 0x1000,          // deinterlacing choice
  MPGDLG_HIGH_FRAME_RATES = 0x2000,     // 50 and 60 frames per second offered
  MPGDLG_PRESETS = 0x4000,              // presets choice
  MPGDLG_CLOSED_GOPS = 0x10000,         // defaults with closed GOPs
  MPGDLG_DROP_FRAME = 0x20000,          // defaults with drop-frame time code
  MPGDLG_USE_FONT = 0x40000,            // use mpeg_dialog_params::font
  MPGDLG_NO_BANNER = 0x80000,           // the dialog layout without the banner
  MPGDLG_TWO_PASS = 0x100000,           // two-pass choice stored
  MPGDLG_SD_ONLY = 0x200000,            // standard-definition limits only
  MPGDLG_NO_PCM = 0x400000,             // no PCM audio
  MPGDLG_PAL_ON_TYPE_CHANGE = 0x800000, // PAL default on a type change
};

enum { MPGDLG_NAME_CHARS = 260, MPGDLG_RESERVED_BYTES = 511 };

// One use of the dialogs, filled by the caller (the library's own forms fill it with fixed flags
// and zero reserved bytes). Native layout: pointers at the platform's width.
struct mpeg_dialog_params {
  uint32_t flags;
  uint32_t start_page;                     // the page bit shown first
  mpeg_all_settings* settings;             // edited in place
  char preset_name[MPGDLG_NAME_CHARS];     // the current preset or settings file
  char settings_folder[MPGDLG_NAME_CHARS]; // the folder of settings files
  const char* presets_folder;
  const char* help_file;
  const char* caption;
  HWND parent_window;
  uint32_t duration;                       // seconds; 0 gives sizes per minute
  LOGFONTA font;                           // used with MPGDLG_USE_FONT
  resource_lookup lookup;                  // the caller's services, or null
  uint8_t two_pass;
  uint8_t reserved[MPGDLG_RESERVED_BYTES]; // dialog state
};

static_assert(offsetof(mpeg_dialog_params, preset_name) == 8 + sizeof(void*));
static_assert(sizeof(LOGFONTA) == 60);
static_assert(sizeof(void*) != 4 || sizeof(mpeg_dialog_params) == 1128, "1128 bytes on 32-bit platforms");
static_assert(sizeof(void*) != 8 || sizeof(mpeg_dialog_params) == 1152, "1152 bytes on 64-bit platforms");

// ---- the exports of zandumpg_dlg.so ---------------------------------------------------------
// Results: 0 success, 1 cancelled or "differs", 2 failure or invalid arguments. The plain forms
// build a zeroed record with fixed flags around the caller's block; the Ex forms take the
// caller's record. While none of the video, audio, PCM and MPEG multiplexer libraries is beside
// the library, every export answers 2, null or nothing.
typedef void (*mpgdlg_line_emitter)(const char* line);

// The settings dialog, modal over `parent`: 0 OK (the block holds the edits), 1 cancelled (the
// block is untouched), 2 no page could be shown or the dialog could not be made. The plain forms
// add 0xB800 (Alt: 0xBE00) to the flags and never use the record's font.
ZANDU_EXPORT int32_t mpegOutDialog(mpeg_all_settings* settings, HWND parent, uint32_t flags, uint32_t start_page);
ZANDU_EXPORT int32_t mpegOutDialogAlt(mpeg_all_settings* settings, HWND parent, uint32_t flags, uint32_t start_page);
ZANDU_EXPORT int32_t mpegOutDialogEx(mpeg_dialog_params* record);

ZANDU_EXPORT void mpegOutDialogInitSettings(mpeg_all_settings* settings, int32_t type, int32_t pal);
ZANDU_EXPORT void mpegOutDialogInitSettingsAlt(mpeg_all_settings* settings, int32_t type, int32_t pal);
ZANDU_EXPORT void mpegOutDialogInitSettingsEx(mpeg_dialog_params* record, int32_t type, int32_t pal);
ZANDU_EXPORT int32_t mpegOutDialogSaveSettings(mpeg_all_settings* settings, const char* path);
ZANDU_EXPORT int32_t mpegOutDialogSaveSettingsAlt(mpeg_all_settings* settings, const char* path);
ZANDU_EXPORT int32_t mpegOutDialogSaveSettingsEx(mpeg_dialog_params* record, const char* path);
ZANDU_EXPORT int32_t mpegOutDialogLoadSettings(mpeg_all_settings* settings, const char* path);
ZANDU_EXPORT int32_t mpegOutDialogLoadSettingsAlt(mpeg_all_settings* settings, const char* path);
ZANDU_EXPORT int32_t mpegOutDialogLoadSettingsEx(mpeg_dialog_params* record, const char* path, int32_t set_name);
ZANDU_EXPORT int32_t mpegOutDialogFileSettings(mpeg_all_settings* settings, const char* path);
ZANDU_EXPORT int32_t mpegOutDialogFileSettingsAlt(mpeg_all_settings* settings, const char* path);
ZANDU_EXPORT int32_t mpegOutDialogFileSettingsEx(mpeg_dialog_params* record, const char* path, int32_t set_name);
// 0 when the block equals the preset the record names, 1 or 2 when it differs.
ZANDU_EXPORT int32_t mpegOutDialogIsDirtySettingsEx(const mpeg_dialog_params* record, const mpeg_all_settings* settings);
// The summary lines through the lookup's "resetLBContent" and "addLBString".
ZANDU_EXPORT void mpegOutDialogMPEGSummaryEx(resource_lookup lookup, const mpeg_dialog_params* record,
                                             const mpeg_all_settings* settings);
// Fields by name: "name=value" lines of the names (a list ended by an empty name, or null for
// all) whose values are 0 or more; the number of "name=value" strings set.
ZANDU_EXPORT int32_t mpegOutDialogGetSettings(const mpeg_all_settings* settings, const char* names,
                                              mpgdlg_line_emitter emit);
ZANDU_EXPORT int32_t mpegOutDialogPutSettings(mpeg_all_settings* settings, const char* text);
ZANDU_EXPORT int32_t mpegOutDialogSetLang(uint32_t language);
// The records inside a block (null for a null block).
ZANDU_EXPORT void* mpegOutDlgGetVideoSettingsPtr(mpeg_all_settings* settings);
ZANDU_EXPORT void* mpegOutDlgGetAudioSettingsPtr(mpeg_all_settings* settings);
ZANDU_EXPORT void* mpegOutDlgGetMuxSettingsPtr(mpeg_all_settings* settings);
ZANDU_EXPORT void* mpegOutDlgGetPCMSettingsPtr(mpeg_all_settings* settings);
// The older interface: null, nothing, or 2.
ZANDU_EXPORT void* mpegOutGetVideoSettingsPtr(void);
ZANDU_EXPORT void* mpegOutGetAudioSettingsPtr(void);
ZANDU_EXPORT void* mpegOutGetMuxSettingsPtr(void);
ZANDU_EXPORT void mpegOutInitSettings(void);
ZANDU_EXPORT void mpegOutSaveSettings(void);
ZANDU_EXPORT void mpegOutLoadSettings(void);
ZANDU_EXPORT int32_t mpegOutRunSettings(void);
