/*
 * Holds the settings pages' built-in dialog layouts and English texts as constant tables and hands
 * out each table as a pointer plus a count. A control is one row: window class, caption, id,
 * style, then position and size. Rows with id -1 cannot be told apart by code, so a label that a
 * page rewrites or greys needs an id of its own, as the noise label 1270 has. Page code finds
 * controls, templates and texts by number, so the ids here and the constants there must change
 * together. The matrix dialog's rows are generated on the first call of page_dialog_templates; the
 * other layouts are written out.
 */
#include "page_resources.h"

#include <string>
#include <vector>

namespace {

// Base style of the controls a user works with: visible and reachable with the Tab key. Plain
// labels use WS_VISIBLE alone, so Tab passes over them.
constexpr DWORD V = WS_VISIBLE | WS_TABSTOP;
// CBS_DROPDOWNLIST allows a choice from the list but no typed text, so page code can work with the
// number attached to the selected entry and has nothing to parse. The height in a combo box row
// includes the opened list, hence values such as 120 where an edit field has 12.
constexpr DWORD COMBO = V | CBS_DROPDOWNLIST | WS_VSCROLL;
// BS_AUTOCHECKBOX flips its own mark before BN_CLICKED is sent. Click handlers rely on this when
// they read the state back from the control; with BS_CHECKBOX they would still see the old state.
constexpr DWORD CHECK = V | BS_AUTOCHECKBOX;
// The bit changes the look alone, so it is combined with CHECK: the NR button still toggles itself
// and is read like the other check boxes.
constexpr DWORD PUSH_LIKE = 0x1000;  // a check box drawn as a button that stays down
// UDS_SETBUDDYINT is left out, so a spinner does not write its number into the edit field beside
// it. Page code writes the text when UDN_DELTAPOS arrives, which lets the advanced page show a
// word instead of 0 for noise. WS_TABSTOP is left out as well, so Tab goes past the arrows.
constexpr DWORD SPIN = WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS;
// For fields whose value is changed through the spinner beside them. The text can still be focused
// and copied, but nothing can be typed, so the page needs no range check when the field loses
// focus.
constexpr DWORD RO = V | ES_READONLY;
// Works on real arrays only. On a pointer it would divide the pointer's size by the element's size
// and give a wrong count without an error, which is why the matrix template takes its count from
// the vector.
#define COUNT(a) int(sizeof(a) / sizeof((a)[0]))

// 1050: basic settings.
const UiDialogItem kBasic[] = {
    {"Static", "Format type:", -1, WS_VISIBLE, 6, 6, 60, 8},
    {"ComboBox", "", 1099, COMBO, 70, 4, 90, 120},
    {"Button", "Relaxed standards", 1132, CHECK, 170, 5, 90, 10},
    {"ComboBox", "", 1287, COMBO, 70, 20, 190, 120},
    {"Static", "Presets:", 1274, WS_VISIBLE, 6, 38, 60, 8},
    {"ComboBox", "", 1097, COMBO, 70, 36, 190, 120},
    {"Static", "Video bitrate (kbps):", -1, WS_VISIBLE, 6, 56, 80, 8},
    {"Edit", "", 1123, V, 90, 54, 40, 12},
    {"msctls_trackbar32", "", 1122, V, 135, 54, 150, 14},
    {"Static", "Encoder quality:", -1, WS_VISIBLE, 6, 74, 80, 8},
    {"Edit", "", 1105, V, 90, 72, 40, 12},
    {"msctls_trackbar32", "", 1106, V, 135, 72, 150, 14},
    {"ListBox", "", 1107, V | WS_VSCROLL | WS_HSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 6, 92, 290, 80},
};

// 1048: video settings.
const UiDialogItem kVideo[] = {
    {"Static", "Frame rate:", -1, WS_VISIBLE, 6, 6, 50, 8},
    {"ComboBox", "", 1044, COMBO, 60, 4, 170, 120},
    {"Static", "Aspect ratio:", -1, WS_VISIBLE, 6, 22, 50, 8},
    {"ComboBox", "", 1047, COMBO, 60, 20, 170, 120},
    {"Static", "Frame size:", 1279, WS_VISIBLE, 6, 38, 50, 8},
    {"Edit", "", 1128, V, 60, 36, 30, 12},
    {"Static", "x", 1277, WS_VISIBLE, 92, 38, 6, 8},
    {"Edit", "", 1129, V, 100, 36, 30, 12},
    {"Static", "pixels", 1278, WS_VISIBLE, 134, 38, 30, 8},
    {"Static", "Deinterlacing:", 1276, WS_VISIBLE, 170, 38, 50, 8},
    {"ComboBox", "", 1125, COMBO, 222, 36, 70, 60},
    {"Static", "I frame interval:", -1, WS_VISIBLE, 6, 54, 60, 8},
    {"ComboBox", "", 1046, COMBO, 70, 52, 40, 120},
    {"Static", "P frame interval:", -1, WS_VISIBLE, 116, 54, 60, 8},
    {"ComboBox", "", 1045, COMBO, 180, 52, 40, 120},
    {"Static", "Auto GOP:", -1, WS_VISIBLE, 6, 70, 60, 8},
    {"ComboBox", "", 1283, COMBO, 70, 68, 60, 60},
    {"Static", "Closed GOP interval:", -1, WS_VISIBLE, 136, 70, 70, 8},
    {"Edit", "", 1126, RO, 210, 68, 30, 12},
    {"msctls_updown32", "", 1127, SPIN, 240, 68, 10, 12},
    {"Static", "", 1120, WS_VISIBLE, 6, 86, 250, 8},
    {"Static", "Fields:", 1275, WS_VISIBLE, 6, 100, 50, 8},
    {"ComboBox", "", 1124, COMBO, 60, 98, 100, 60},
    {"Static", "Pulldown:", -1, WS_VISIBLE, 166, 100, 40, 8},
    {"ComboBox", "", 1070, COMBO, 210, 98, 80, 80},
    {"Static", "Bitrate type:", -1, WS_VISIBLE, 6, 116, 50, 8},
    {"ComboBox", "", 1111, COMBO, 60, 114, 100, 60},
    {"Static", "Rate control:", -1, WS_VISIBLE, 166, 116, 40, 8},
    {"ComboBox", "", 1112, COMBO, 210, 114, 80, 60},
    {"Static", "Quantization:", -1, WS_VISIBLE, 6, 132, 50, 8},
    {"Edit", "", 1076, RO, 60, 130, 30, 12},
    {"msctls_updown32", "", 1077, SPIN, 90, 130, 10, 12},
    {"Static", "Max / avg / min (kbps):", -1, WS_VISIBLE, 6, 148, 80, 8},
    {"Edit", "", 1113, V, 90, 146, 45, 12},
    {"Edit", "", 1079, V, 140, 146, 45, 12},
    {"Edit", "", 1080, V, 190, 146, 45, 12},
};

// 1051: advanced video settings.
const UiDialogItem kAdvanced[] = {
    {"Static", "Profile:", -1, WS_VISIBLE, 6, 6, 40, 8},
    {"ComboBox", "", 1108, COMBO, 50, 4, 90, 80},
    {"Static", "Level:", -1, WS_VISIBLE, 150, 6, 30, 8},
    {"ComboBox", "", 1109, COMBO, 184, 4, 90, 80},
    {"Button", "Enable", 1092, CHECK, 6, 22, 50, 10},
    {"Edit", "", 1093, V, 60, 20, 30, 12},
    {"msctls_updown32", "", 1096, SPIN, 90, 20, 10, 12},
    {"Edit", "", 1094, V, 110, 20, 30, 12},
    {"msctls_updown32", "", 1095, SPIN, 140, 20, 10, 12},
    {"Static", "&Noise sensitivity:", 1270, WS_VISIBLE, 6, 38, 70, 8},
    {"Button", "NR", 1269, CHECK | PUSH_LIKE, 80, 36, 20, 12},
    {"Edit", "", 1089, RO, 104, 36, 30, 12},
    {"msctls_updown32", "", 1088, SPIN, 134, 36, 10, 12},
    {"Static", "Motion search mode:", -1, WS_VISIBLE, 150, 38, 70, 8},
    {"Edit", "", 1098, RO, 222, 36, 24, 12},
    {"msctls_updown32", "", 1090, SPIN, 246, 36, 10, 12},
    {"Button", "Half pel", 1091, CHECK, 260, 37, 40, 10},
    {"Static", "Start time (s):", -1, WS_VISIBLE, 6, 54, 60, 8},
    {"Edit", "", 1039, V, 70, 52, 50, 12},
    {"Button", "Input video is RGB16-235", 1271, CHECK, 130, 53, 110, 10},
    {"Button", "User matrices", 1265, CHECK, 6, 69, 70, 10},
    {"Button", "Edit", 1266, V, 80, 67, 40, 14},
    {"SysTreeView32", "", 1025, V | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 6, 86, 170, 90},
    {"Edit", "", 1043, V, 182, 86, 50, 12},
    {"msctls_updown32", "", 1023, SPIN, 232, 86, 10, 12},
    {"Static", "", 1032, WS_VISIBLE, 182, 104, 110, 70},
};

// 1052: audio settings, with the placeholder that hosts the details.
const UiDialogItem kAudio[] = {
    {"Static", "Audio type:", 1282, WS_VISIBLE, 6, 6, 50, 8},
    {"ComboBox", "", 1019, COMBO, 60, 4, 110, 120},
    {"Static", "Sampling rate:", 1280, WS_VISIBLE, 176, 6, 50, 8},
    {"ComboBox", "", 1130, COMBO, 230, 4, 60, 80},
    {"Static", "", 1326, WS_VISIBLE, 6, 22, 290, 150},
};

// 109: MPEG audio details.
const UiDialogItem kMpegAudio[] = {
    {"Static", "MPEG details:", -1, WS_VISIBLE, 4, 4, 60, 8},
    {"Static", "Mode:", -1, WS_VISIBLE, 4, 18, 40, 8},
    {"ComboBox", "", 1290, COMBO, 60, 16, 90, 80},
    {"Static", "Bitrate:", 1024, WS_VISIBLE, 4, 34, 40, 8},
    {"ComboBox", "", 1110, COMBO, 60, 32, 90, 120},
    {"Static", "De-emphasis:", 1295, WS_VISIBLE, 4, 50, 50, 8},
    {"ComboBox", "", 1291, COMBO, 60, 48, 90, 60},
    {"Button", "Private bit", 1012, CHECK, 160, 16, 70, 10},
    {"Button", "CRC", 1013, CHECK, 160, 28, 70, 10},
    {"Button", "Copyright bit", 1014, CHECK, 160, 40, 70, 10},
    {"Button", "Original bit", 1015, CHECK, 160, 52, 70, 10},
    {"Static", "Psychoacoustic model:", -1, WS_VISIBLE, 4, 68, 80, 8},
    {"Button", "1", 1017, V | BS_AUTORADIOBUTTON, 90, 67, 20, 10},
    {"Button", "2", 1018, V | BS_AUTORADIOBUTTON, 115, 67, 20, 10},
};

// 108: PCM, AES and HDMV details.
const UiDialogItem kPcmAudio[] = {
    {"Static", "PCM/AES/HDMV details:", -1, WS_VISIBLE, 4, 4, 90, 8},
    {"Static", "Mode:", -1, WS_VISIBLE, 4, 18, 40, 8},
    {"ComboBox", "", 1290, COMBO, 60, 16, 90, 80},
    {"Static", "Bits per sample:", 1298, WS_VISIBLE, 4, 34, 55, 8},
    {"ComboBox", "", 1297, COMBO, 60, 32, 50, 60},
    {"Button", "Emphasis", 1031, CHECK, 160, 16, 70, 10},
    {"Button", "Mute", 1029, CHECK, 160, 28, 70, 10},
    {"Button", "Dynamic range control", 1033, CHECK, 4, 50, 100, 10},
    {"Static", "Gain (dB):", 1035, WS_VISIBLE, 110, 51, 40, 8},
    {"Static", "", 1034, WS_VISIBLE, 150, 51, 50, 8},
    {"Static", "X:", -1, WS_VISIBLE, 4, 66, 10, 8},
    {"Edit", "", 1036, RO, 16, 64, 24, 12},
    {"msctls_updown32", "", 1038, SPIN, 40, 64, 10, 12},
    {"Static", "Y:", -1, WS_VISIBLE, 60, 66, 10, 8},
    {"Edit", "", 1041, RO, 72, 64, 24, 12},
    {"msctls_updown32", "", 1042, SPIN, 96, 64, 10, 12},
};

// 1000: multiplexer settings.
const UiDialogItem kMux[] = {
    {"Static", "Multiplexing type:", -1, WS_VISIBLE, 6, 6, 70, 8},
    {"ComboBox", "", 1067, COMBO, 80, 4, 100, 120},
    {"Button", "Variable bitrate", 1075, CHECK, 190, 5, 90, 10},
    {"Static", "Pack size:", -1, WS_VISIBLE, 6, 22, 60, 8},
    {"Edit", "", 1066, V, 80, 20, 40, 12},
    {"msctls_updown32", "", 1059, SPIN, 120, 20, 10, 12},
    {"Static", "Packets per pack:", -1, WS_VISIBLE, 140, 22, 60, 8},
    {"Edit", "", 1065, V, 204, 20, 30, 12},
    {"msctls_updown32", "", 1058, SPIN, 234, 20, 10, 12},
    {"Static", "Mux rate (kbps):", -1, WS_VISIBLE, 6, 38, 60, 8},
    {"Edit", "", 1071, V, 80, 36, 50, 12},
    {"Static", "Extra packets/s:", -1, WS_VISIBLE, 140, 38, 60, 8},
    {"Edit", "", 1296, V, 204, 36, 40, 12},
    {"Static", "Pack start delay:", -1, WS_VISIBLE, 6, 54, 60, 8},
    {"Edit", "", 1062, V, 80, 52, 50, 12},
    {"Static", "Video delay:", -1, WS_VISIBLE, 6, 70, 60, 8},
    {"Edit", "", 1061, V, 80, 68, 40, 12},
    {"msctls_updown32", "", 1055, SPIN, 120, 68, 10, 12},
    {"Static", "Audio delay:", -1, WS_VISIBLE, 140, 70, 60, 8},
    {"Edit", "", 1060, V, 204, 68, 40, 12},
    {"msctls_updown32", "", 1054, SPIN, 244, 68, 10, 12},
    {"Button", "Write program end code", 1078, CHECK, 6, 86, 100, 10},
    {"Button", "Align sequence headers", 1074, CHECK, 140, 86, 100, 10},
    {"Static", "Video buffer (kbytes):", -1, WS_VISIBLE, 6, 102, 70, 8},
    {"Edit", "", 1064, V, 80, 100, 40, 12},
    {"msctls_updown32", "", 1057, SPIN, 120, 100, 10, 12},
    {"Static", "Timestamps:", -1, WS_VISIBLE, 6, 118, 60, 8},
    {"ComboBox", "", 1073, COMBO, 80, 116, 80, 60},
    {"Static", "Pulldown:", -1, WS_VISIBLE, 166, 118, 40, 8},
    {"ComboBox", "", 1069, COMBO, 204, 116, 80, 80},
    {"Static", "Max file size (MB):", -1, WS_VISIBLE, 6, 134, 70, 8},
    {"Edit", "", 1114, V, 80, 132, 40, 12},
    {"Button", "Reset clocks", 1086, CHECK, 130, 133, 60, 10},
    {"Button", "Broken link", 1087, CHECK, 194, 133, 60, 10},
    {"Button", "End codes", 1115, CHECK, 254, 133, 50, 10},
    {"Button", "Pad VCD audio", 1068, CHECK, 6, 150, 80, 10},
    {"Button", "SVCD scan offsets", 1085, CHECK, 100, 150, 90, 10},
};

// 105: the user quantiser matrices, 64 intra entries (1135 + i) and 64 non-intra ones (1199 + i).
std::vector<UiDialogItem> matrix_items() {
  // Builds 2 labels, 128 edit fields and 2 buttons, 132 rows in all. The rows hold pointers to
  // string literals, so they stay valid when the vector grows or is returned.
  std::vector<UiDialogItem> items;
  items.push_back({"Static", "Intra:", -1, WS_VISIBLE, 4, 4, 40, 8});
  items.push_back({"Static", "Non-intra:", -1, WS_VISIBLE, 4, 120, 40, 8});
  // Each pass adds the same entry of both matrices. Ids run without gaps, 1135 to 1198 for intra
  // and 1199 to 1262 for non-intra, because quant_matrix_dialog turns an id back into an array
  // index by subtracting the first id.
  for (int i = 0; i < 64; ++i) {
    // Eight entries to a row, row by row. For i = 10 the column is 2 and the row is 1, so x = 4 +
    // 2 * 22 = 48 and y = 14 + 1 * 13 = 27. The steps of 22 and 13 leave small gaps around fields
    // of 20 by 12.
    const short x = short(4 + (i % 8) * 22), y = short(14 + (i / 8) * 13);
    items.push_back({"Edit", "", 1135 + i, V, x, y, 20, 12});
    // The second grid is the first one moved down by 116, the same distance as between the two
    // labels (4 and 120). Its last row starts at 105 + 116 = 221 and ends at 233, inside the
    // dialog's height of 240; a taller row step would need a taller dialog.
    items.push_back({"Edit", "", 1199 + i, V, x, short(y + 116), 20, 12});
  }
  // The grids end at x = 158 + 20 = 178, so the buttons at 190 stand clear of them. IDOK and
  // IDCANCEL are the ids that the dialog procedure passes to EndDialog, and the caller keeps the
  // edited matrices on IDOK alone.
  items.push_back({"Button", "OK", IDOK, V | BS_DEFPUSHBUTTON, 190, 14, 50, 14});
  items.push_back({"Button", "Cancel", IDCANCEL, V, 190, 32, 50, 14});
  return items;
}

// Pages are child windows placed inside a host window. WS_VISIBLE is absent, so a page stays
// hidden until it is shown explicitly, and several pages can exist in the same place. The audio
// details, 280 by 140, fit into the 290 by 150 placeholder of template 1052.
constexpr DWORD PAGE = WS_CHILD;

}  // namespace

// Gives the templates in static storage: the caller must not free them, and the pointer stays good
// for later calls. The count is written without a check, so it must point to a real int.
const UiDialogTemplate* page_dialog_templates(int* count) {
  // Must stand before the templates, which store this vector's data pointer. Being static and
  // const, it is built once and does not reallocate afterwards, so that pointer keeps its target
  // after the function returns.
  static const std::vector<UiDialogItem> matrix = matrix_items();
  // Rows are identified by the number in front, not by their place in the array. Template 105
  // differs from the rest: it is a captioned popup, since it is run as a modal dialog of its own
  // and not embedded in a host.
  static const UiDialogTemplate templates[] = {
      {1050, PAGE, 300, 176, "", "MS Sans Serif", 8, kBasic, COUNT(kBasic)},
      {1048, PAGE, 300, 176, "", "MS Sans Serif", 8, kVideo, COUNT(kVideo)},
      {1051, PAGE, 300, 176, "", "MS Sans Serif", 8, kAdvanced, COUNT(kAdvanced)},
      {1052, PAGE, 300, 176, "", "MS Sans Serif", 8, kAudio, COUNT(kAudio)},
      {109, PAGE, 280, 140, "", "MS Sans Serif", 8, kMpegAudio, COUNT(kMpegAudio)},
      {108, PAGE, 280, 140, "", "MS Sans Serif", 8, kPcmAudio, COUNT(kPcmAudio)},
      {1000, PAGE, 300, 176, "", "MS Sans Serif", 8, kMux, COUNT(kMux)},
      {105, WS_POPUP | WS_CAPTION | WS_SYSMENU, 250, 240, "Quantization matrix", "MS Sans Serif", 8, matrix.data(),
       int(matrix.size())},
  };
  *count = COUNT(templates);
  // The array decays to a pointer here and loses its length, so the count set just before is the
  // caller's only way to know where it ends.
  return templates;
}

// Works like page_dialog_templates: static storage, nothing to free, and a count pointer that must
// not be null. Text numbers are separate from control ids, so 1291 can be both a combo box in
// template 109 and the text shown for switched-off noise.
const UiStringResource* page_strings(int* count) {
  // The rows are grouped by use and not sorted by number, so a lookup cannot rely on their order.
  // Texts with %d are used as printf formats: a changed or translated text must keep exactly one
  // integer conversion. Numbers 1178 to 1183 are left free because rebuild_tree gives them to the
  // groups of the second to seventh B frame, whose titles come from text 1177.
  static const UiStringResource strings[] = {
      // Frame sizes.
      {1254, "The horizontal frame size must be in the range 32 .. %d."},
      {1255, "The vertical frame size must be in the range 32 .. %d."},
      {1435, "The DVD horizontal frame size must be 720, 704 or 352."},
      {1436, "The NTSC DVD vertical frame size must be 480 or 240."},
      {1437, "The PAL DVD vertical frame size must be 576 or 288."},
      {1613, "The DVB horizontal frame size must be 720, 640, 544, 480 or 352."},
      {1614, "The DVB vertical frame size must be 576, 480, 288 or 240."},
      {1615, "The DVHS horizontal frame size must be 720, 704, 640, 544, 480 or 352."},
      {1616, "The DVHS vertical frame size must be 576, 480, 288 or 240."},
      {1617, "The NTSC ATSC horizontal frame size must be 1920, 1280, 704 or 640."},
      {1618, "The NTSC ATSC vertical frame size must be 1080, 720 or 480."},
      {1619, "The DVHS HD horizontal frame size must be 720, 1280, 1440 or 1920."},
      {1620, "The DVHS HD vertical frame size must be 480, 576, 720 or 1080."},
      {1627, "The PAL ATSC horizontal frame size must be 1920, 1280, 720, 544, 480 or 352."},
      {1628, "The PAL ATSC vertical frame size must be 1080, 720, 576 or 288."},
      {1633, "The DVD-VR horizontal frame size must be 720, 704, 544, 480 or 352."},
      {1636, "The HDV HD1 horizontal frame size must be 720 or 1280."},
      {1637, "The HDV HD1 vertical frame size must be 480, 576 or 720."},
      {1655, "The CableLabs horizontal frame size must be 352 or 528."},
      {1339, "Entry must be in the range 0 .. 2147483647."},
      // The GOP example.
      {1400, "I"},
      {1401, "B"},
      {1402, "P"},
      {1403, " ..."},
      {1404, "IIIIIIIIIIIIIII ..."},
      // The basic page's list.
      {1605, "Copy to clipboard"},
      // Noise.
      {1571, "&Noise reduction:"},
      {1572, "&Noise sensitivity:"},
      {1291, "Off"},
      // The additional settings' tree: groups, items and their descriptions.
      {1165, "General"},
      {1166, "Display Size"},
      {1167, "Intra VLC Format"},
      {1168, "Use Frame Prediction and Frame DCT"},
      {1169, "Quantization Scale Type"},
      {1170, "Use Alternate Scanning Pattern"},
      {1171, "Rate Control"},
      {1172, "Initial Global Complexity Measure"},
      {1173, "Initial Virtual Buffer Fullness"},
      {1174, "Motion Estimation"},
      {1175, "P Frame Motion Vectors"},
      {1176, "B Frame Motion Vectors"},
      {1177, "B Frame %d"},
      {1184, "Size of the video buffering verifier's buffer in kbytes."},
      {1185, "Writes the VBV delay of every picture as 0xFFFF (variable bit rate)."},
      {1186, "Horizontal size of the display, in pixels."},
      {1187, "Vertical size of the display, in lines."},
      {1188, "Every picture of the sequence is a progressive frame."},
      {1189, "Precision of the intra DC coefficients: 0 for 8 bits .. 3 for 11 bits."},
      {1190, "Video format: 0 component, 1 PAL, 2 NTSC, 3 SECAM, 4 MAC, 5 unspecified."},
      {1191, "Intra VLC format of I frames."},
      {1192, "Intra VLC format of P frames."},
      {1193, "Intra VLC format of B frames."},
      {1194, "Frame prediction and frame DCT in I frames."},
      {1195, "Frame prediction and frame DCT in P frames."},
      {1196, "Frame prediction and frame DCT in B frames."},
      {1197, "Non-linear quantizer scale in I frames."},
      {1198, "Non-linear quantizer scale in P frames."},
      {1199, "Non-linear quantizer scale in B frames."},
      {1200, "Alternate scan in I frames."},
      {1201, "Alternate scan in P frames."},
      {1202, "Alternate scan in B frames."},
      {1203, "Writes sequence display extensions."},
      {1204, "Writes a sequence end code at the end of the stream."},
      {1205, "Embeds the SVCD user data blocks."},
      {1206, "Reaction parameter of the rate control."},
      {1207, "Initial average activity of the rate control."},
      {1208, "Initial complexity of I frames."},
      {1209, "Initial complexity of P frames."},
      {1210, "Initial complexity of B frames."},
      {1211, "Initial virtual buffer fullness of I frames."},
      {1212, "Initial virtual buffer fullness of P frames."},
      {1213, "Initial virtual buffer fullness of B frames."},
      {1214, "Minimum size of a frame, in percent of its average size."},
      {1215, "Padding of a frame, in percent."},
      {1216, "Motion search range in pixels."},
      {1573, "Chroma format: 0 for 4:2:0, 1 for 4:2:2."},
      {1574, "Color primaries: 0 BT.709, 1 unspecified, 2 System M, 3 System B/G, 4 SMPTE 170M, 5 SMPTE 240M."},
      {1577, "Sequence Header"},
      {1578, "Sequence Extension"},
      {1579, "Sequence Display Extension"},
      {1580, "Picture Header"},
      {1581, "Picture Coding Extension"},
      {1582, "Transfer characteristics: 0 BT.709 .. 5 SMPTE 240M, 6 linear."},
      {1583, "Matrix coefficients: 0 BT.709 .. 5 SMPTE 240M."},
      // Audio formats and channel counts.
      {1331, "MPEG Layer 1"},
      {1332, "MPEG Layer 2"},
      {1392, "DVD LPCM"},
      {1665, "AC3"},
      {1675, "AES3 LPCM (302M)"},
      {1679, "AES3 LPCM (331M)"},
      {1680, "AES3 LPCM (382M)"},
      {1683, "1 channel"},
      {1684, "2 channels"},
      {1685, "3 channels"},
      {1686, "4 channels"},
      {1687, "5 channels"},
      {1688, "6 channels"},
      {1689, "7 channels"},
      {1690, "8 channels"},
  };
  *count = COUNT(strings);
  // The texts are string literals, so both the rows and the characters they point to last as long
  // as the library is loaded.
  return strings;
}
