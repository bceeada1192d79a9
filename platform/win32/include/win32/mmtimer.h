// Multimedia timers: timeSetEvent starts a one-shot or periodic timer whose callback runs on a
// timer thread; timeKillEvent stops it. Ticks of one timer never overlap: a tick that is due
// while the previous one still runs starts when it ends. timeKillEvent called from another
// thread returns once a tick in flight has ended, and no tick starts after it was called;
// called from inside the timer's own tick it returns at once (the tick runs to its end).
#pragma once

#include "win32/types.h"

using LPTIMECALLBACK = void (*)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);

constexpr UINT TIME_ONESHOT = 0x0000, TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
constexpr UINT TIMERR_NOERROR = 0, TIMERR_NOCANDO = 97;

// Starts a timer of `delay` ms (1 to 1,000,000; `resolution` is accepted and not needed here);
// answers its id (never 0), or 0 when the arguments are refused or no thread can be made.
UINT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
// TIMERR_NOERROR, or TIMERR_NOCANDO for an id that names no running timer.
UINT timeKillEvent(UINT id);
