/*
 * The effect as the shell sees it: the entry point, the selector handlers
 * the effect owns (Prepare, Start, Finish), the six row passes that Continue
 * chooses among, and the end signal.  The shell reaches the effect through
 * this header and nothing else; the effect reaches the shell through
 * shell_services.h.
 */
#ifndef WINDQ7_EFFECT_H
#define WINDQ7_EFFECT_H

#include <cstdint>

/* The exported entry point: hands its four arguments to Dispatch. */
extern "C" void ENTRYPOINT1(int16_t selector, void *stuff, int32_t *data, int16_t *result);

/* Selector handlers: no arguments; they find the record in gStuff and
   report through gResult. */
void DoPrepare();
void DoStart();
void DoFinish();

/* The six row passes, one per direction and method, each the same frame
   around its method's row kernel. */
void LWind();
void RWind();
void LBlast();
void RBlast();
void LSmear();
void RSmear();

/* Gives the end signal: both request rectangles all zeros. */
void EndRequests();

#endif
