/*
 * The plug-in shell's own routines, for the start-up code and the shell
 * itself: load and unload, the selector handlers the shell owns, the handle
 * blocks and the random source, the two dialogs with CenterWindow, and the
 * numbers of the dialog templates and their controls.  The effect never
 * includes this header: what it may use of the shell is in
 * shell_services.h, which this header includes.
 */
#ifndef WINDQ7_SHELL_H
#define WINDQ7_SHELL_H

#include <cstdint>

#include "platform/kernel.h"
#include "platform/user.h"
#include "shell_services.h"
#include "windq7/filter.h"

/* The module's instance handle, stored by LibMain; the dialogs load their
   templates from it. */
extern uint16_t hDllInstance;

/* Load and unload. */
int16_t LibMain(uint16_t hInstance, uint16_t wDataSegment, uint16_t wHeapSize, const char *lpszCmdLine);
extern "C" int16_t WEP(int16_t nParam);

/* Selector handlers of the shell: no arguments; they find the record in
   gStuff and report through gResult. */
void DoAbout();
void DoParameters();
void DoContinue();

/* Handle blocks and the random source. */
FarAddr NewHandle(int32_t size);
void DisposHandle(FarAddr handle);
int16_t Random();

/* The parameter block behind gStuff->parameters, or nullptr when the handle
   or its master pointer names no memory that holds the record. */
TParameters *CurrentParameters();

/* Dialogs. */
extern "C" int16_t AboutDlgProc(HWND hDlg, uint16_t wMsg, uint16_t wParam, int32_t lParam);
extern "C" int16_t WindDlgProc(HWND hDlg, uint16_t wMsg, uint16_t wParam, int32_t lParam);
void CenterWindow(HWND hChild, uint16_t wHow);

enum : uint16_t {
    centerHorizontal = 0x0001,
    centerVertical = 0x0002,
    centerUpperThird = 0x0010,
    centerOnWindowRect = 0x0100,
};

/* Template numbers of the two dialogs. */
enum : uint16_t { kAboutTemplate = 16000, kParametersTemplate = 16001 };

/* Control numbers of the parameters dialog. */
enum : uint16_t {
    kMethodWind = 100,
    kMethodBlast = 101,
    kMethodStagger = 102,
    kDirectionLeft = 201,
    kDirectionRight = 202,
};

#endif
