/* Parsing mvhost's command line. */
#include "cmdline/options.h"

#include <cerrno>
#include <cstdlib>

namespace mvhost {

namespace {

struct OptionInfo {
    const char *name;
    bool takesValue;
    bool applyOnly;
};

const OptionInfo kOptions[] = {
    {"help", false, false},  {"version", false, false}, {"verbose", false, false},   {"plugins", true, false},
    {"method", true, true},  {"direction", true, true}, {"repeat", true, true},      {"rect", true, true},
    {"plugin", true, true},  {"quiet", false, true},    {"no-clobber", false, true}, {"last", false, true},
    {"reset", false, true},  {"flatten", false, true},  {"depth", true, true},       {"format", true, true},
    {"out-dir", true, true},
};

bool KnownFormat(const std::string &name) {
    for (const char *known : {"png", "ppm", "pgm", "pnm", "jpg", "jpeg", "tif", "tiff", "webp"}) {
        if (name == known) return true;
    }
    return false;
}

const OptionInfo *FindOption(const std::string &name) {
    for (const OptionInfo &option : kOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

Command CommandFromName(const std::string &name) {
    if (name == "list") return Command::List;
    if (name == "info") return Command::Info;
    if (name == "about") return Command::About;
    if (name == "apply") return Command::Apply;
    return Command::None;
}

/* A whole decimal number (optional sign) within [low, high]. */
bool ParseInteger(const std::string &text, long low, long high, long &value) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || text[0] == ' ' || text[0] == '+' || v < low || v > high) return false;
    value = v;
    return true;
}

}  // namespace

const char kFormatNames[] = "png, ppm, pgm, pnm, jpg, tif or webp";

namespace {

bool ApplyOption(const OptionInfo &option, const std::string &value, Options &options, std::string &error) {
    std::string name = option.name;
    if (name == "help") {
        options.help = true;
    } else if (name == "version") {
        options.version = true;
    } else if (name == "verbose") {
        options.verbose = true;
    } else if (name == "plugins") {
        if (value.empty()) {
            error = "--plugins needs a folder";
            return false;
        }
        options.pluginsDir = value;
    } else if (name == "method") {
        if (value != "wind" && value != "blast" && value != "stagger") {
            error = "unknown method '" + value + "' (use wind, blast or stagger)";
            return false;
        }
        options.method = value;
    } else if (name == "direction") {
        if (value != "left" && value != "right") {
            error = "unknown direction '" + value + "' (use left or right)";
            return false;
        }
        options.direction = value;
    } else if (name == "repeat") {
        long k = 0;
        if (!ParseInteger(value, 1, 1000000, k)) {
            error = "--repeat needs a whole number from 1 to 1000000, not '" + value + "'";
            return false;
        }
        options.repeat = int(k);
    } else if (name == "rect") {
        if (!ParseRect(value, options.rect, error)) return false;
        options.hasRect = true;
        options.rectText = value;
    } else if (name == "plugin") {
        if (value.empty()) {
            error = "--plugin needs a module name or path";
            return false;
        }
        options.plugin = value;
    } else if (name == "quiet") {
        options.quiet = true;
    } else if (name == "no-clobber") {
        options.noClobber = true;
    } else if (name == "last") {
        options.last = true;
    } else if (name == "reset") {
        options.reset = true;
    } else if (name == "flatten") {
        options.flatten = true;
    } else if (name == "depth") {
        if (value != "8") {
            error = "--depth takes 8 (reduce 16-bit samples to 8 bits), not '" + value + "'";
            return false;
        }
        options.depth = 8;
    } else if (name == "format") {
        std::string lower = NormalizeLabel(value);
        if (!KnownFormat(lower)) {
            error = "unknown format '" + value + "' (use " + kFormatNames + ")";
            return false;
        }
        options.format = lower;
    } else if (name == "out-dir") {
        if (value.empty()) {
            error = "--out-dir needs a folder";
            return false;
        }
        options.outDir = value;
    }
    return true;
}

}  // namespace

bool ParseRect(const std::string &text, int rect[4], std::string &error) {
    long values[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t comma = text.find(',', start);
        if ((i < 3) != (comma != std::string::npos)) {
            error = "--rect needs TOP,LEFT,BOTTOM,RIGHT, not '" + text + "'";
            return false;
        }
        std::string part = text.substr(start, i < 3 ? comma - start : std::string::npos);
        if (!ParseInteger(part, -32768, 32767, values[i])) {
            error = "--rect needs four whole numbers TOP,LEFT,BOTTOM,RIGHT, not '" + text + "'";
            return false;
        }
        start = comma + 1;
    }
    if (values[2] <= values[0] || values[3] <= values[1]) {
        error = "--rect " + text + " is empty (BOTTOM must exceed TOP and RIGHT exceed LEFT)";
        return false;
    }
    for (int i = 0; i < 4; ++i) rect[i] = int(values[i]);
    return true;
}

std::string NormalizeLabel(const std::string &label) {
    std::string out;
    for (char c : label) {
        if (c == '&') continue;
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

bool ParseCommandLine(int argc, const char *const *argv, Options &options, std::string &error) {
    options = Options();
    bool optionsEnded = false;
    std::vector<std::string> applyOnlySeen;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (arg == "-h") {
                options.help = true;
                continue;
            }
            if (arg.compare(0, 2, "--") != 0) {
                error = "unknown option '" + arg + "'";
                return false;
            }
            std::string name = arg.substr(2);
            std::string value;
            bool hasValue = false;
            size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                hasValue = true;
            }
            const OptionInfo *option = FindOption(name);
            if (!option) {
                error = "unknown option '--" + name + "'";
                return false;
            }
            if (option->takesValue && !hasValue) {
                if (i + 1 >= argc) {
                    error = "option '--" + name + "' needs a value";
                    return false;
                }
                value = argv[++i];
            } else if (!option->takesValue && hasValue) {
                error = "option '--" + name + "' takes no value";
                return false;
            }
            if (option->applyOnly) applyOnlySeen.push_back(name);
            if (!ApplyOption(*option, value, options, error)) return false;
            continue;
        }
        if (options.command == Command::None && options.commandName.empty()) {
            options.commandName = arg;
            options.command = CommandFromName(arg);
            if (options.command == Command::None) {
                error = "unknown command '" + arg + "' (use list, info, about or apply)";
                return false;
            }
            continue;
        }
        options.arguments.push_back(arg);
    }
    if (options.help || options.version) {
        return true;
    }
    if (!applyOnlySeen.empty() && options.command != Command::Apply) {
        error = "option '--" + applyOnlySeen.front() + "' belongs to the apply command";
        return false;
    }
    size_t n = options.arguments.size();
    switch (options.command) {
    case Command::None: error = "no command given (use list, info, about or apply; see --help)"; return false;
    case Command::List:
        if (n != 0) {
            error = "list takes no arguments";
            return false;
        }
        break;
    case Command::Info:
        if (n != 1) {
            error = "info needs one MODULE";
            return false;
        }
        break;
    case Command::About:
        if (n > 1) {
            error = "about takes at most one MODULE";
            return false;
        }
        break;
    case Command::Apply:
        if (!options.outDir.empty()) {
            if (n < 1) {
                error = "apply --out-dir needs at least one IN";
                return false;
            }
            for (const std::string &in : options.arguments) {
                if (in == "-") {
                    error = "apply --out-dir cannot name an output after stdin ('-')";
                    return false;
                }
            }
        } else if (n != 2) {
            error = n < 2 ? "apply needs IN and OUT (or IN... --out-dir DIR)"
                          : "apply takes one IN and one OUT (several inputs need --out-dir DIR)";
            return false;
        }
        if (options.last && (!options.method.empty() || !options.direction.empty())) {
            error = "--last runs with the remembered choice; it takes no --method or --direction";
            return false;
        }
        if (options.last && options.reset) {
            error = "--last and --reset contradict each other (--reset forgets what --last would use)";
            return false;
        }
        break;
    }
    return true;
}

}  // namespace mvhost
