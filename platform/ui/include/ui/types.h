// Window handles, messages and the constants of the headless window layer: message ids,
// styles, control messages and notification codes, with the values the pages use.
#pragma once

#include <cstdint>

#include "win32/types.h"

// Fixes the common vocabulary in which windows, dialogs and controls talk: a message number plus
// two pointer-sized integers, answered by a third. The helpers and records say how those integers
// are packed or which structure LPARAM points to, and the constants name the messages, flags and
// codes carried in them. A sender packs the values or fills in a record, the window procedure
// unpacks them, and a control reports back to its parent with WM_COMMAND or WM_NOTIFY. No state is
// kept here. Notification codes of different controls may share a number, so a code has meaning
// only together with its sender.
struct UiWindow;
using HWND = UiWindow*;  // an opaque handle: checked against the window table on every use
using HINSTANCE = void*;
using HMENU = void*;
using HFONT = void*;
using HDC = void*;
using HBITMAP = void*;
using HGDIOBJ = void*;
using HBRUSH = void*;
using HICON = void*;
using HHOOK = void*;
using HRSRC = void*;
using HGLOBAL_RES = const void*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;
using ATOM = WORD;
using COLORREF = DWORD;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = intptr_t (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using HOOKPROC = LRESULT (*)(int code, WPARAM, LPARAM);

struct SIZE {
  LONG cx, cy;
};

// A font description as the dialogs' callers hand it over (60 bytes).
struct LOGFONTA {
  LONG lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
  BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality, lfPitchAndFamily;
  char lfFaceName[32];
};
// Five 4-byte LONGs, eight BYTEs and the 32-character name make 20 + 8 + 32 = 60 with no padding.
// A field added or widened stops the build here instead of silently shifting the ones after it.
static_assert(sizeof(LOGFONTA) == 60, "LOGFONTA is 60 bytes");

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  void* hCursor;
  HBRUSH hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
};

struct CREATESTRUCTA {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  // Height stands before width and y before x, the reverse of SIZE, so a positional initialiser in
  // the usual order swaps them without a compile error.
  int cy, cx, y, x;
  LONG style;
  const char* lpszName;
  const char* lpszClass;
  DWORD dwExStyle;
};

// The shared head of the notification records. NMLISTVIEW, NMTREEVIEWA and NMUPDOWN begin with it,
// so a WM_NOTIFY handler can read LPARAM as an NMHDR, check the sender and the code, and only then
// cast to the larger record. It has to stay their first member.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

// The result is unsigned: a packed -120 is 0xFF88 and comes out as 65416 until it is cast to a
// signed 16-bit type. Wheel turns and coordinates need that cast.
constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
// Takes bits 16 to 31 only, so 0x00010004 gives 1. Anything above bit 31 is lost, which is why a
// parameter that holds a pointer must not be taken apart with these two.
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// Both halves become DWORD before the shift; a bare WORD would be promoted to signed int, and a
// high half of 0x8000 or more would reach the sign bit.
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16)); }
// The 32-bit value is widened without its sign: two halves of 0xFFFF give 4294967295 where LPARAM
// has 64 bits, not -1. Read negative coordinates back half by half.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16)); }
// Carries a number in a parameter typed as a name. The id is cut to 16 bits, so 101 becomes
// address 0x65 and 65537 becomes 1; the result must never be read as text.
inline const char* MAKEINTRESOURCEA(int id) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(static_cast<WORD>(id))); }
// True for each pointer value below 0x10000, null included, so null looks like id 0. Test this
// before treating a resource name as a string.
inline bool IS_INTRESOURCE(const void* p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

// --- Window messages ------------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
               WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A, WM_SETTEXT = 0x000C,
               WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F, WM_CLOSE = 0x0010,
               WM_QUIT = 0x0012, WM_SHOWWINDOW = 0x0018, WM_SETFONT = 0x0030, WM_GETFONT = 0x0031,
               WM_NOTIFY = 0x004E, WM_NCDESTROY = 0x0082, WM_GETDLGCODE = 0x0087, WM_KEYDOWN = 0x0100,
               WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111,
               WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115,
               WM_MOUSEWHEEL = 0x020A, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
               WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_USER = 0x0400;

// WM_SYSCOMMAND commands (the low four bits of wParam are the system's own).
constexpr WPARAM SC_CLOSE = 0xF060, SC_SCREENSAVE = 0xF140, SC_MONITORPOWER = 0xF170;
// Class styles.
constexpr UINT CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_DBLCLKS = 0x20;

constexpr WPARAM MK_LBUTTON = 0x1, MK_RBUTTON = 0x2;
constexpr UINT VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21,
               VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
               VK_DOWN = 0x28, VK_DELETE = 0x2E, VK_F2 = 0x71;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004, DLGC_WANTCHARS = 0x0080;

// --- Styles ---------------------------------------------------------------------------
constexpr DWORD WS_OVERLAPPED = 0x00000000u, WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000u, WS_VISIBLE = 0x10000000u,
                WS_DISABLED = 0x08000000u, WS_CLIPSIBLINGS = 0x04000000u, WS_CLIPCHILDREN = 0x02000000u,
                WS_CAPTION = 0x00C00000u, WS_BORDER = 0x00800000u, WS_VSCROLL = 0x00200000u, WS_HSCROLL = 0x00100000u,
                WS_SYSMENU = 0x00080000u, WS_GROUP = 0x00020000u, WS_TABSTOP = 0x00010000u;
// The negative indexes name properties of the window itself, while zero and up are byte offsets
// into its extra bytes. DWLP_MSGRESULT is such an offset: a dialog procedure stores the message's
// answer there, since its own return value says whether it handled the message.
constexpr int GWLP_WNDPROC = -4, GWLP_HINSTANCE = -6, GWLP_ID = -12, GWL_STYLE = -16, GWL_EXSTYLE = -20,
              GWLP_USERDATA = -21, DWLP_MSGRESULT = 0;
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5;
// SWP_NOSIZE, SWP_NOMOVE and SWP_NOZORDER switch parts off, so a flags value of 0 asks for a move,
// a resize and a new z-order all at once.
constexpr UINT SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOACTIVATE = 0x10, SWP_SHOWWINDOW = 0x40,
               SWP_HIDEWINDOW = 0x80;
// These two are z-order markers, not windows. HWND_TOP is null, so a null insert-after handle asks
// for the top. They are const and not constexpr because a constant expression may not contain a
// reinterpret_cast.
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);

// --- List view ------------------------------------------------------------------------
constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4, LVM_GETITEMA = LVM_FIRST + 5, LVM_SETITEMA = LVM_FIRST + 6,
               LVM_INSERTITEMA = LVM_FIRST + 7, LVM_DELETEITEM = LVM_FIRST + 8, LVM_DELETEALLITEMS = LVM_FIRST + 9,
               LVM_GETNEXTITEM = LVM_FIRST + 12, LVM_GETITEMRECT = LVM_FIRST + 14, LVM_ENSUREVISIBLE = LVM_FIRST + 19,
               LVM_INSERTCOLUMNA = LVM_FIRST + 27, LVM_DELETECOLUMN = LVM_FIRST + 28,
               LVM_GETCOLUMNWIDTH = LVM_FIRST + 29, LVM_SETCOLUMNWIDTH = LVM_FIRST + 30,
               LVM_GETTOPINDEX = LVM_FIRST + 39, LVM_SETITEMSTATE = LVM_FIRST + 43, LVM_GETITEMSTATE = LVM_FIRST + 44,
               LVM_GETITEMTEXTA = LVM_FIRST + 45, LVM_SETITEMTEXTA = LVM_FIRST + 46,
               LVM_GETSELECTEDCOUNT = LVM_FIRST + 50, LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54,
               LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55, LVM_GETSUBITEMRECT = LVM_FIRST + 56,
               LVM_GETSELECTIONMARK = LVM_FIRST + 66, LVM_SETSELECTIONMARK = LVM_FIRST + 67;
constexpr DWORD LVS_REPORT = 0x1, LVS_SINGLESEL = 0x4, LVS_SHOWSELALWAYS = 0x8;
// These bits overlap the ordinary styles (LVS_EX_GRIDLINES and LVS_REPORT are both 0x1). They
// travel with the extended-style messages and must not be mixed into the window's style.
constexpr DWORD LVS_EX_GRIDLINES = 0x1, LVS_EX_FULLROWSELECT = 0x20;
constexpr UINT LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8;
constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2;
constexpr UINT LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2;
// The caller puts one of these in the left field of the RECT passed with LVM_GETITEMRECT. The
// answer overwrites that RECT, so the field must be set again before each call.
constexpr int LVIR_BOUNDS = 0, LVIR_ICON = 1, LVIR_LABEL = 2;
constexpr UINT LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4, LVCF_SUBITEM = 0x8;

// The mask tells which fields take part, by LVIF bits; the others carry no meaning in that call.
// Sub-item 0 is the item itself and 1 upwards are the further columns.
struct LVITEMA {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  // Limits which bits of the state count: state 0 with stateMask LVIS_SELECTED (2) deselects the
  // item and leaves LVIS_FOCUSED (1) as it was.
  UINT stateMask;
  char* pszText;
  // Counts the terminating NUL and matters when text is fetched, where pszText is the caller's own
  // buffer; when text is set, pszText is simply read up to its NUL.
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

struct LVCOLUMNA {
  UINT mask;
  int fmt;
  int cx;
  char* pszText;
  int cchTextMax;
  int iSubItem;
};

struct NMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  // Compare both states to see a real change: old 0 and new 3 mean the item gained selection and
  // focus, while old 2 and new 3 mean only the focus arrived.
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
};

// --- Tree view ------------------------------------------------------------------------
struct UiTreeItem;
using HTREEITEM = UiTreeItem*;
// This and the next two are markers, never items to dereference. Going through intptr_t extends
// the sign, so a 64-bit build gets 0xFFFFFFFFFFFF0000 here; a cast from a 32-bit unsigned value
// would not compare equal.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE));
constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_INSERTITEMA = TV_FIRST + 0, TVM_DELETEITEM = TV_FIRST + 1, TVM_EXPAND = TV_FIRST + 2,
               TVM_GETITEMRECT = TV_FIRST + 4, TVM_GETCOUNT = TV_FIRST + 5, TVM_GETNEXTITEM = TV_FIRST + 10,
               TVM_SELECTITEM = TV_FIRST + 11, TVM_GETITEMA = TV_FIRST + 12, TVM_SETITEMA = TV_FIRST + 13,
               TVM_HITTEST = TV_FIRST + 17, TVM_ENSUREVISIBLE = TV_FIRST + 20;
constexpr UINT TVGN_ROOT = 0x0, TVGN_NEXT = 0x1, TVGN_PREVIOUS = 0x2, TVGN_PARENT = 0x3, TVGN_CHILD = 0x4,
               TVGN_CARET = 0x9;
constexpr UINT TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_PARAM = 0x4, TVIF_STATE = 0x8, TVIF_HANDLE = 0x10,
               TVIF_SELECTEDIMAGE = 0x20, TVIF_CHILDREN = 0x40;
constexpr UINT TVIS_SELECTED = 0x2, TVIS_EXPANDED = 0x20;
// TVE_TOGGLE is both other bits together (1 | 2 = 3), so compare for equality; testing the
// TVE_EXPAND bit alone would match a toggle too.
constexpr UINT TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3;
constexpr UINT TVC_UNKNOWN = 0x0, TVC_BYMOUSE = 0x1, TVC_BYKEYBOARD = 0x2;
constexpr DWORD TVS_HASBUTTONS = 0x1, TVS_HASLINES = 0x2, TVS_LINESATROOT = 0x4, TVS_SHOWSELALWAYS = 0x20;
// Combines the bits 0x40, 0x04 and 0x02 for the parts of an item. Test it with a bitwise and: a
// hit on one part reports 0x04, say, which does not equal 0x46.
constexpr UINT TVHT_ONITEM = 0x46;

struct TVITEMA {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  char* pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
};

struct TVINSERTSTRUCTA {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  TVITEMA item;
};

struct NMTREEVIEWA {
  NMHDR hdr;
  UINT action;
  TVITEMA itemOld;
  TVITEMA itemNew;
  POINT ptDrag;
};

// The caller fills in pt, in the tree's client coordinates; flags and hItem are the answer, with
// hItem null when no item was hit.
struct TVHITTESTINFO {
  POINT pt;
  UINT flags;
  HTREEITEM hItem;
};

// --- Common notifications -------------------------------------------------------------
constexpr UINT NM_CLICK = static_cast<UINT>(-2), NM_DBLCLK = static_cast<UINT>(-3), NM_RCLICK = static_cast<UINT>(-5),
               NM_SETFOCUS = static_cast<UINT>(-7), NM_KILLFOCUS = static_cast<UINT>(-8);
constexpr UINT LVN_ITEMCHANGED = static_cast<UINT>(-101);
constexpr UINT TVN_SELCHANGEDA = static_cast<UINT>(-402), TVN_ITEMEXPANDEDA = static_cast<UINT>(-406);
constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);

// --- Combo box ------------------------------------------------------------------------
constexpr UINT CB_ADDSTRING = 0x0143, CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147,
               CB_GETLBTEXT = 0x0148, CB_GETLBTEXTLEN = 0x0149, CB_INSERTSTRING = 0x014A, CB_RESETCONTENT = 0x014B,
               CB_SELECTSTRING = 0x014D, CB_SETCURSEL = 0x014E, CB_SHOWDROPDOWN = 0x014F, CB_GETITEMDATA = 0x0150,
               CB_SETITEMDATA = 0x0151, CB_GETDROPPEDSTATE = 0x0157, CB_FINDSTRINGEXACT = 0x0158;
// Check for this before using an answer as an index. Item data of -1 cannot be told from a
// failure.
constexpr LRESULT CB_ERR = -1;
// The code arrives in the high word of WM_COMMAND's wParam and the control id in the low word: id
// 1001 with CBN_SELCHANGE is 0x000103E9.
constexpr WORD CBN_SELCHANGE = 1, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8,
               CBN_SELENDOK = 9, CBN_SELENDCANCEL = 10;
// The first three are values of a two-bit field, not separate flags: CBS_DROPDOWNLIST (3) contains
// both others, so mask with 3 and compare.
constexpr DWORD CBS_SIMPLE = 0x1, CBS_DROPDOWN = 0x2, CBS_DROPDOWNLIST = 0x3, CBS_AUTOHSCROLL = 0x40;

// --- List box -------------------------------------------------------------------------
constexpr UINT LB_ADDSTRING = 0x0180, LB_INSERTSTRING = 0x0181, LB_DELETESTRING = 0x0182, LB_RESETCONTENT = 0x0184,
               LB_SETCURSEL = 0x0186, LB_GETCURSEL = 0x0188, LB_GETTEXT = 0x0189, LB_GETTEXTLEN = 0x018A,
               LB_GETCOUNT = 0x018B, LB_GETTOPINDEX = 0x018E, LB_SETTOPINDEX = 0x0197, LB_GETITEMDATA = 0x0199,
               LB_SETITEMDATA = 0x019A, LB_SETCARETINDEX = 0x019E, LB_GETCARETINDEX = 0x019F, LB_SETITEMHEIGHT = 0x01A0,
               LB_GETITEMHEIGHT = 0x01A1, LB_GETHORIZONTALEXTENT = 0x0193, LB_SETHORIZONTALEXTENT = 0x0194;
constexpr LRESULT LB_ERR = -1;
constexpr WORD LBN_SELCHANGE = 1;
constexpr DWORD LBS_NOTIFY = 0x1, LBS_OWNERDRAWFIXED = 0x10, LBS_HASSTRINGS = 0x40, LBS_USETABSTOPS = 0x80;

// Owner drawing: WM_MEASUREITEM and WM_DRAWITEM go to the owner with these records.
constexpr UINT WM_DRAWITEM = 0x002B, WM_MEASUREITEM = 0x002C;
constexpr UINT ODT_LISTBOX = 2;
constexpr UINT ODA_DRAWENTIRE = 0x1, ODA_SELECT = 0x2, ODA_FOCUS = 0x4;
constexpr UINT ODS_SELECTED = 0x1, ODS_GRAYED = 0x2, ODS_DISABLED = 0x4, ODS_FOCUS = 0x10;
// Goes both ways: the control describes itself and the owner writes itemHeight. There is no window
// handle in it, so the owner tells its lists apart by CtlID.
struct MEASUREITEMSTRUCT {
  UINT CtlType, CtlID, itemID, itemWidth, itemHeight;
  UINT_PTR itemData;
};
struct DRAWITEMSTRUCT {
  UINT CtlType, CtlID, itemID, itemAction, itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  UINT_PTR itemData;
};

// --- Tab control ("SysTabControl32") --------------------------------------------------
constexpr UINT TCM_FIRST = 0x1300;
constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4, TCM_INSERTITEMA = TCM_FIRST + 7, TCM_DELETEALLITEMS = TCM_FIRST + 9,
               TCM_GETITEMRECT = TCM_FIRST + 10, TCM_GETCURSEL = TCM_FIRST + 11, TCM_SETCURSEL = TCM_FIRST + 12,
               TCM_GETITEMA = TCM_FIRST + 5;
constexpr UINT TCIF_TEXT = 0x1, TCIF_PARAM = 0x8;
constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551), TCN_SELCHANGING = static_cast<UINT>(-552);
struct TCITEMA {
  UINT mask;
  DWORD dwState, dwStateMask;
  char* pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

// --- Trackbar ("msctls_trackbar32") ---------------------------------------------------
constexpr UINT TBM_GETPOS = WM_USER, TBM_GETRANGEMIN = WM_USER + 1, TBM_GETRANGEMAX = WM_USER + 2,
               TBM_SETPOS = WM_USER + 5, TBM_SETRANGE = WM_USER + 6, TBM_SETRANGEMIN = WM_USER + 7,
               TBM_SETRANGEMAX = WM_USER + 8, TBM_SETPAGESIZE = WM_USER + 21, TBM_GETPAGESIZE = WM_USER + 22,
               TBM_SETLINESIZE = WM_USER + 23, TBM_GETLINESIZE = WM_USER + 24;
// For the two thumb codes WM_HSCROLL also carries the position, in 16 bits; for the others ask
// with TBM_GETPOS.
constexpr WORD TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4, TB_THUMBTRACK = 5,
               TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8;

// System colours (GetSysColor).
constexpr int COLOR_WINDOW = 5, COLOR_WINDOWTEXT = 8, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14,
              COLOR_GRAYTEXT = 17;

// Clipboard formats.
constexpr UINT CF_TEXT = 1;

// --- Edit -----------------------------------------------------------------------------
constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_LIMITTEXT = 0x00C5, EM_SETREADONLY = 0x00CF;
constexpr WORD EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300;
constexpr DWORD ES_LEFT = 0x0, ES_NUMBER = 0x2000, ES_READONLY = 0x0800, ES_AUTOHSCROLL = 0x80;

// --- Buttons --------------------------------------------------------------------------
constexpr UINT BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_CLICK = 0x00F5;
constexpr WPARAM BST_UNCHECKED = 0, BST_CHECKED = 1;
// Being zero, it leaves wParam equal to the bare control id, just as a menu command does; LPARAM,
// the control's handle or zero, separates the two.
constexpr WORD BN_CLICKED = 0;
// The button kinds are numbers in the low four bits, not flags: BS_AUTOCHECKBOX (3) contains the
// bits of BS_CHECKBOX (2) and BS_DEFPUSHBUTTON (1). Mask with BS_TYPEMASK, then compare.
constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3,
                BS_RADIOBUTTON = 0x4, BS_GROUPBOX = 0x7, BS_AUTORADIOBUTTON = 0x9, BS_TYPEMASK = 0xF;

// --- Up-down --------------------------------------------------------------------------
constexpr UINT UDM_SETRANGE = WM_USER + 101, UDM_GETRANGE = WM_USER + 102, UDM_SETPOS = WM_USER + 103,
               UDM_GETPOS = WM_USER + 104, UDM_SETBUDDY = WM_USER + 105, UDM_GETBUDDY = WM_USER + 106,
               UDM_SETRANGE32 = WM_USER + 111, UDM_GETRANGE32 = WM_USER + 112, UDM_SETPOS32 = WM_USER + 113,
               UDM_GETPOS32 = WM_USER + 114;
constexpr DWORD UDS_SETBUDDYINT = 0x2, UDS_ALIGNRIGHT = 0x4, UDS_ARROWKEYS = 0x20, UDS_HORZ = 0x40;
constexpr WORD SB_THUMBPOSITION = 4, SB_ENDSCROLL = 8;

// Sent with UDN_DELTAPOS before the position changes: iPos is still the old value and iDelta the
// proposed step, so 10 and -1 announce a move to 9. A non-zero answer prevents it.
struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
};

// --- Static ---------------------------------------------------------------------------
constexpr UINT STM_SETIMAGE = 0x0172, STM_GETIMAGE = 0x0173;
constexpr DWORD SS_LEFT = 0x0, SS_BITMAP = 0xE;

// --- System metrics -------------------------------------------------------------------
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
              SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXEDGE = 45, SM_CYEDGE = 46, SM_CYMENUCHECK = 72;

// --- Message boxes, menus, hooks ------------------------------------------------------
constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_ICONERROR = 0x10,
               MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;
// The flags that are 0 cannot be found with a bitwise and; they hold when the opposite bit is
// missing. Without MF_BYPOSITION an item argument of 3 therefore means command 3, not the fourth
// entry.
constexpr UINT MF_STRING = 0x0, MF_GRAYED = 0x1, MF_DISABLED = 0x2, MF_CHECKED = 0x8, MF_POPUP = 0x10,
               MF_SEPARATOR = 0x800, MF_BYCOMMAND = 0x0, MF_BYPOSITION = 0x400, MF_UNCHECKED = 0x0,
               MF_ENABLED = 0x0;
constexpr UINT TPM_LEFTALIGN = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_NONOTIFY = 0x80, TPM_RETURNCMD = 0x100;
constexpr int WH_KEYBOARD = 2;
constexpr int HC_ACTION = 0;
