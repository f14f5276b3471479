/*
 * Where XMP metadata sits in the formats that hold it.  A reader finds the
 * packet only by two fixed byte strings that the XMP standard (ISO 16684-1
 * and its file-embedding part) sets once for every program: the namespace
 * identifier that opens a JPEG APP1 segment holding a packet, and the
 * keyword of the PNG iTXt chunk that holds one.  They are data of the two
 * formats, not text of ours, so they are kept here as the bytes the
 * standard gives, and must stay exactly as they are: with any other bytes
 * no other program would find the packet we carry over.
 */
#ifndef IMAGEIO_FORMATS_XMP_IDS_H
#define IMAGEIO_FORMATS_XMP_IDS_H

/* The APP1 identifier, 28 bytes of ASCII and a NUL, then the packet.  For
   an initialiser: static const char id[] = { XMP_JPEG_APP1_ID_BYTES }; */
#define XMP_JPEG_APP1_ID_BYTES                                                                                        \
    0x68, 0x74, 0x74, 0x70, 0x3a, 0x2f, 0x2f, 0x6e, 0x73, 0x2e, 0x61, 0x64, 0x6f, 0x62, 0x65, 0x2e, 0x63, 0x6f, 0x6d, \
        0x2f, 0x78, 0x61, 0x70, 0x2f, 0x31, 0x2e, 0x30, 0x2f, 0x00

/* The iTXt keyword of the packet's chunk, 17 bytes of ASCII and a NUL. */
#define XMP_PNG_ITXT_KEYWORD_BYTES \
    0x58, 0x4d, 0x4c, 0x3a, 0x63, 0x6f, 0x6d, 0x2e, 0x61, 0x64, 0x6f, 0x62, 0x65, 0x2e, 0x78, 0x6d, 0x70, 0x00

#endif
