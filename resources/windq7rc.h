/* Numbers used by the resource script: template numbers and the window,
   dialog, static and button style bits its templates are made of. */
#ifndef WINDQ7RC_H
#define WINDQ7RC_H

#define ABOUTBOX 16000
#define PARAMSBOX 16001

#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_CAPTION 0x00C00000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

#define DS_MODALFRAME 0x0080L
#define DS_SETFONT 0x0040L

#define SS_LEFT 0x0000L
#define SS_CENTER 0x0001L

#define BS_PUSHBUTTON 0x0000L
#define BS_DEFPUSHBUTTON 0x0001L
#define BS_RADIOBUTTON 0x0004L

#endif
