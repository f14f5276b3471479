/*
 * The Wind filter as every program that offers it describes it: its
 * methods and directions, with the numbers the plug-in's parameter record
 * gives them and the names people type, and the images it takes.
 *
 * The header is valid C and C++.
 */
#ifndef WINDQ7_WIND_H
#define WINDQ7_WIND_H

/* Methods and directions, as the plug-in's Parameters dialog offers them
   and its parameter record numbers them. */
enum { WINDQ7_WIND = 0, WINDQ7_BLAST = 1, WINDQ7_STAGGER = 2 };
enum { WINDQ7_LEFT = 0, WINDQ7_RIGHT = 1 };
#define WINDQ7_METHOD_COUNT 3
#define WINDQ7_DIRECTION_COUNT 2

/* Their names in lower case ("wind", "blast", "stagger"; "left", "right");
   a null pointer for a number outside them. */
static inline const char *windq7_method_name(int method) {
    return method == WINDQ7_WIND      ? "wind"
           : method == WINDQ7_BLAST   ? "blast"
           : method == WINDQ7_STAGGER ? "stagger"
                                      : (const char *)0;
}

static inline const char *windq7_direction_name(int direction) {
    return direction == WINDQ7_LEFT ? "left" : direction == WINDQ7_RIGHT ? "right" : (const char *)0;
}

/* The widest and tallest image: the plug-in's rectangles and columns are
   signed 16-bit values. */
#define WINDQ7_MAX_SIDE 32767

/* The most planes (channels) a pixel may have: a pixel's channel sum must
   fit a signed 16-bit value. */
#define WINDQ7_MAX_PLANES 128

#endif /* WINDQ7_WIND_H */
