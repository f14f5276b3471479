/*
 * The texts of dialogs and controls as front ends and scripts read them:
 * whole window texts, class tests and the '&' mnemonic marks.
 */
#include <strings.h>
#include <cctype>

#include "user_internal.h"

namespace user {

std::string WindowText(HWND window) {
    const user_internal::Window *w = user_internal::FindWindow(window);
    return w == nullptr ? std::string() : w->text;
}

bool HasClass(HWND window, const char *name) {
    const user_internal::Window *w = user_internal::FindWindow(window);
    return w != nullptr && name != nullptr && strcasecmp(w->className.c_str(), name) == 0;
}

std::string StripMnemonic(const std::string &label, int *mnemonic) {
    std::string out;
    int marked = -1;
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '&') {
            out += label[i];
            continue;
        }
        if (i + 1 >= label.size()) break;  // a trailing '&' marks nothing
        ++i;
        if (label[i] != '&' && marked < 0) marked = static_cast<int>(out.size());
        out += label[i];
    }
    if (mnemonic != nullptr) *mnemonic = marked;
    return out;
}

int MnemonicLetter(const std::string &label) {
    int marked = -1;
    const std::string shown = StripMnemonic(label, &marked);
    return marked < 0 ? 0 : toupper(static_cast<unsigned char>(shown[static_cast<size_t>(marked)]));
}

}  // namespace user
