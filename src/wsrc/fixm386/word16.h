/*
 * The 16-bit word operations on which every 16-bit path of the library is
 * written: the 80286 has 16-bit registers, a 16 by 16 bit multiplication
 * into 32 bits, a 32 by 16 bit division, and additions, subtractions and
 * shifts that pass a carry from one word to the next.  Each helper below is
 * one of those operations, so a 16-bit path reads like its description.
 *
 * Multi-word values are arrays of words, least significant word first
 * (v[0] is the lowest word), as they would sit in memory.
 */
#ifndef WINDQ7_FIXM386_WORD16_H
#define WINDQ7_FIXM386_WORD16_H

#include <cassert>
#include <cstdint>

namespace fixm386::w16 {

using word = uint16_t;

/* Words of a 32-bit value and back. */
inline word HiWord(uint32_t v) { return static_cast<word>(v >> 16); }
inline word LoWord(uint32_t v) { return static_cast<word>(v); }
inline uint32_t MakeLong(word hi, word lo) { return (uint32_t{hi} << 16) | lo; }
inline bool TopBit(word w) { return (w & 0x8000u) != 0; }

/* MUL: unsigned 16 by 16 bit product, 32 bits wide. */
inline uint32_t Mul(word a, word b) { return uint32_t{a} * uint32_t{b}; }

/* IMUL: signed 16 by 16 bit product, 32 bits wide. */
inline int32_t IMul(int16_t a, int16_t b) { return int32_t{a} * int32_t{b}; }

/* DIV: the 32-bit value (hi, lo) divided by d.  As on the processor, the
   quotient must fit a word, which holds exactly when hi < d; callers check
   that before they divide. */
inline void Div(word hi, word lo, word d, word &quotient, word &remainder) {
    assert(d != 0 && hi < d);
    const uint32_t n = MakeLong(hi, lo);
    quotient = static_cast<word>(n / d);
    remainder = static_cast<word>(n % d);
}

/* ADC / SBB: one word of a multi-word addition or subtraction. */
inline word Adc(word a, word b, bool &carry) {
    const uint32_t s = uint32_t{a} + b + (carry ? 1u : 0u);
    carry = (s >> 16) != 0;
    return static_cast<word>(s);
}
inline word Sbb(word a, word b, bool &borrow) {
    const uint32_t need = uint32_t{b} + (borrow ? 1u : 0u);
    borrow = a < need;
    return static_cast<word>(uint32_t{a} - need);
}

/* RCL / RCR: a word shifted one place through the carry. */
inline word Rcl(word a, bool &carry) {
    const bool out = TopBit(a);
    const word r = static_cast<word>((a << 1) | (carry ? 1u : 0u));
    carry = out;
    return r;
}
inline word Rcr(word a, bool &carry) {
    const bool out = (a & 1u) != 0;
    const word r = static_cast<word>((a >> 1) | (carry ? 0x8000u : 0u));
    carry = out;
    return r;
}

/* ---- Multi-word values, least significant word first --------------------- */

/* v += w over n words; returns the carry out of the top word. */
inline bool AddN(word *v, const word *w, int n) {
    bool c = false;
    for (int i = 0; i < n; ++i) v[i] = Adc(v[i], w[i], c);
    return c;
}
/* v -= w over n words; returns the borrow out of the top word. */
inline bool SubN(word *v, const word *w, int n) {
    bool b = false;
    for (int i = 0; i < n; ++i) v[i] = Sbb(v[i], w[i], b);
    return b;
}
/* Adds the 32-bit value (hi, lo) into v at word `at` and lets the carry
   ripple up to word n - 1; a carry out of the top word is dropped. */
inline void AddLongAt(word *v, int n, int at, uint32_t value) {
    bool c = false;
    v[at] = Adc(v[at], LoWord(value), c);
    if (at + 1 < n) v[at + 1] = Adc(v[at + 1], HiWord(value), c);
    for (int i = at + 2; i < n; ++i) v[i] = Adc(v[i], 0, c);
}
/* Two's-complement negation: every word inverted, then 1 added with the
   carry rippling up. */
inline void NegN(word *v, int n) {
    bool c = true;
    for (int i = 0; i < n; ++i) v[i] = Adc(static_cast<word>(~v[i]), 0, c);
}
/* Shift left by one place through the carry; returns the bit shifted out. */
inline bool Shl1N(word *v, int n) {
    bool c = false;
    for (int i = 0; i < n; ++i) v[i] = Rcl(v[i], c);
    return c;
}
/* Logical shift right by one place; returns the bit shifted out. */
inline bool Shr1N(word *v, int n) {
    bool c = false;
    for (int i = n - 1; i >= 0; --i) v[i] = Rcr(v[i], c);
    return c;
}
/* Whole-word moves: up (towards the top) or down by one word, a zero word
   coming in. */
inline void WordUpN(word *v, int n) {
    for (int i = n - 1; i > 0; --i) v[i] = v[i - 1];
    v[0] = 0;
}
inline void WordDownN(word *v, int n) {
    for (int i = 0; i + 1 < n; ++i) v[i] = v[i + 1];
    v[n - 1] = 0;
}
/* Byte moves: the whole value shifted by 8 places, as the processor does
   it by moving bytes between registers. */
inline void ByteUpN(word *v, int n) {
    for (int i = n - 1; i > 0; --i) v[i] = static_cast<word>((v[i] << 8) | (v[i - 1] >> 8));
    v[0] = static_cast<word>(v[0] << 8);
}
inline void ByteDownN(word *v, int n) {
    for (int i = 0; i + 1 < n; ++i) v[i] = static_cast<word>((v[i] >> 8) | (v[i + 1] << 8));
    v[n - 1] = static_cast<word>(v[n - 1] >> 8);
}
/* Shift left / right by `places`: whole words first, then a byte move, then
   single places. */
inline void ShlN(word *v, int n, int places) {
    for (; places >= 16; places -= 16) WordUpN(v, n);
    if (places >= 8) {
        ByteUpN(v, n);
        places -= 8;
    }
    for (; places > 0; --places) Shl1N(v, n);
}
inline void ShrN(word *v, int n, int places) {
    for (; places >= 16; places -= 16) WordDownN(v, n);
    if (places >= 8) {
        ByteDownN(v, n);
        places -= 8;
    }
    for (; places > 0; --places) Shr1N(v, n);
}
/* Unsigned comparison of two n-word values: -1, 0 or 1. */
inline int CmpN(const word *a, const word *b, int n) {
    for (int i = n - 1; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}
inline bool IsZeroN(const word *v, int n) {
    for (int i = 0; i < n; ++i)
        if (v[i] != 0) return false;
    return true;
}

/* The magnitude of a signed 32-bit value in two words (0x80000000 has the
   magnitude 2^31): the words inverted and 1 added when the value is negative. */
inline void Magnitude(uint32_t v, word out[2]) {
    out[0] = LoWord(v);
    out[1] = HiWord(v);
    if (TopBit(out[1])) NegN(out, 2);
}

}  // namespace fixm386::w16

#endif
