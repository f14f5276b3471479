/*
 * Dialog templates built in memory, in the 32-bit format a resource
 * compiler writes: a parameters dialog and an About box laid out like a
 * Wind filter's, for the dialog demo and the front end's tests.
 */
#ifndef HOST_TUI_DEMO_TEMPLATES_H
#define HOST_TUI_DEMO_TEMPLATES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/user.h"

namespace tui {

/* Writes a 32-bit dialog template: header, then items, each aligned on 4
   bytes; strings are UTF-16, classes of items given by ordinal. */
class TemplateWriter {
public:
    TemplateWriter(uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy, const char *caption) {
        dword(style);
        dword(0);
        countAt_ = bytes_.size();
        word(0);
        word(static_cast<uint16_t>(x));
        word(static_cast<uint16_t>(y));
        word(static_cast<uint16_t>(cx));
        word(static_cast<uint16_t>(cy));
        word(0); /* no menu */
        word(0); /* the dialog class */
        text(caption);
        word(8);
        text("Helv");
    }

    void item(uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy, int id, uint16_t classOrdinal,
              const char *title) {
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
        dword(style);
        dword(0);
        word(static_cast<uint16_t>(x));
        word(static_cast<uint16_t>(y));
        word(static_cast<uint16_t>(cx));
        word(static_cast<uint16_t>(cy));
        word(static_cast<uint16_t>(id));
        word(0xFFFF);
        word(classOrdinal);
        text(title);
        word(0); /* no creation data */
        uint16_t count = static_cast<uint16_t>(bytes_[countAt_] | (bytes_[countAt_ + 1] << 8));
        ++count;
        bytes_[countAt_] = static_cast<uint8_t>(count);
        bytes_[countAt_ + 1] = static_cast<uint8_t>(count >> 8);
    }

    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    void word(uint16_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void dword(uint32_t v) {
        word(static_cast<uint16_t>(v));
        word(static_cast<uint16_t>(v >> 16));
    }
    void text(const char *s) {
        for (; *s != '\0'; ++s) word(static_cast<unsigned char>(*s));
        word(0);
    }
    std::vector<uint8_t> bytes_;
    size_t countAt_ = 0;
};

inline constexpr uint16_t kButton = 0x0080;
inline constexpr uint16_t kStatic = 0x0082;

inline std::vector<uint8_t> ParametersTemplate() {
    TemplateWriter t(WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, 60, 28, 172, 62, "Wind");
    t.item(0x50020000, 10, 12, 46, 10, -1, kStatic, "Method:");
    t.item(0x50030004, 16, 22, 40, 10, 100, kButton, "&Wind");
    t.item(0x50000004, 16, 32, 40, 10, 101, kButton, "&Blast");
    t.item(0x50000004, 16, 42, 40, 10, 102, kButton, "&Stagger");
    t.item(0x50020000, 60, 12, 46, 10, -1, kStatic, "Direction:");
    t.item(0x50030004, 66, 22, 40, 10, 201, kButton, "&Left");
    t.item(0x50000004, 66, 32, 40, 10, 202, kButton, "&Right");
    t.item(0x50030001, 116, 10, 46, 14, 1, kButton, "OK");
    t.item(0x50010000, 116, 28, 46, 14, 2, kButton, "Cancel");
    return t.bytes();
}

inline std::vector<uint8_t> AboutTemplate() {
    TemplateWriter t(WS_POPUP | DS_MODALFRAME | DS_SETFONT, 78, 28, 184, 56, "");
    t.item(0x50020001, 0, 10, 184, 10, -1, kStatic, "Dialog demo");
    t.item(0x50020001, 0, 24, 184, 10, -1, kStatic, "A box without a caption");
    t.item(0x50020001, 0, 38, 184, 10, -1, kStatic, "Enter or a click closes it.");
    t.item(0x40030001, 70, 48, 44, 8, 1, kButton, "");
    return t.bytes();
}

}  // namespace tui

#endif /* HOST_TUI_DEMO_TEMPLATES_H */
