/*
 * Where XMP metadata sits in the formats that hold it.  A reader finds the
 * packet only by these exact bytes, which the XMP standard (ISO 16684-1 and
 * its file-embedding part) fixes once for every program: the namespace
 * identifier that opens a JPEG APP1 segment holding a packet, and the
 * keyword of the PNG iTXt chunk that holds one.  They are data of the
 * formats, not names of ours, and must stay byte for byte as they are.
 */
#ifndef WINDQ7_HOST_XMP_IDS_H
#define WINDQ7_HOST_XMP_IDS_H

/* The APP1 identifier, NUL included (29 bytes), then the packet. */
#define XMP_JPEG_APP1_ID "http://ns.adobe.com/xap/1.0/"

/* The iTXt keyword of the packet's chunk. */
#define XMP_PNG_ITXT_KEYWORD "XML:com.adobe.xmp"

#endif
