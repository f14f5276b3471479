/* imageio::Cancelled() for the plain-C glue: 1 when the program is being
   stopped, else 0. */
#ifndef IMAGEIO_GLUE_CANCEL_H
#define IMAGEIO_GLUE_CANCEL_H

#ifdef __cplusplus
extern "C" {
#endif

int GlueCancelled(void);

#ifdef __cplusplus
}
#endif

#endif
