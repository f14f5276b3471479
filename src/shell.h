/*
 * The module's shell, as seen from inside: the module-wide state, the
 * selector handlers, the services the effect and the dialogs use, and the
 * six row passes.  Nothing here is exported; the export names are declared
 * where they are defined.
 */
#ifndef WINDQ7_SHELL_H
#define WINDQ7_SHELL_H

#include <cstdint>

#include "platform/kernel.h"
#include "platform/user.h"
#include "windq7/filter.h"

/* Module-wide state: one copy for every caller, for as long as the module
   stays loaded. */
extern uint16_t hDllInstance;
extern FilterRecord *gStuff;
extern int16_t gResult;
extern uint32_t randomState;

/* Entry point and dispatch. */
extern "C" void ENTRYPOINT1(int16_t selector, void *stuff, int32_t *data, int16_t *result);
void Dispatch(int16_t selector, void *stuff, int32_t *data, int16_t *result);

/* Load and unload. */
int16_t LibMain(uint16_t hInstance, uint16_t wDataSegment, uint16_t wHeapSize, const char *lpszCmdLine);
extern "C" int16_t WEP(int16_t nParam);

/* Selector handlers: no arguments; they find the record in gStuff and
   report through gResult. */
void DoAbout();
void DoParameters();
void DoPrepare();
void DoStart();
void DoContinue();
void DoFinish();

/* Host services and the random source. */
uint8_t TestAbort();
void UpdateProgress(int32_t done, int32_t total);
FarAddr NewHandle(int32_t size);
void DisposHandle(FarAddr handle);
int16_t Random();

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

/* The parameter block behind gStuff->parameters, or nullptr when the handle
   or its master pointer names no memory that holds the record. */
TParameters *CurrentParameters();

/* Gives the end signal: both request rectangles all zeros. */
void EndRequests();

/* The six row passes. */
void LWind();
void RWind();
void LBlast();
void RBlast();
void LSmear();
void RSmear();

#endif
