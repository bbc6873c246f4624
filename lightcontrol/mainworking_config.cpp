// The two writers of the configuration file: the product choice and the saved control values.
#include "mainworking.h"

#include "ctrlaccess.h"
#include "orrispath.h"
#include "portwork.h"

#include "win/crtstring.h"
#include "win/openreport.h"
#include "win/profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSectionBlock = 500; // "SAVE" is read as one block of this many bytes
constexpr int kValueSize = 100;    // a rewritten value holds at most 99 characters

// The entries of the "SAVE" block, in file order.
std::vector<std::string> saveEntries(const std::string& config) {
    char block[kSectionBlock] = {};
    GetPrivateProfileSectionA("SAVE", block, sizeof block, config.c_str());
    std::vector<std::string> entries;
    for (const char* entry = block; *entry != '\0' && entry < block + sizeof block;
         entry += std::strlen(entry) + 1) {
        entries.emplace_back(entry);
    }
    return entries;
}

// The parameter type of control among the main panel's command groups; 0 when it is none of them.
char parameterType(const PanelWork& record, int control) {
    for (int g = 0; g < record.groupCount && g < MAINWORKING_MAX_GROUPS; ++g) {
        const CommandGroup& group = record.groups[g];
        for (int p = 0; p < MAINWORKING_MAX_PARAMS && group.ctrl[p] != 0; ++p) {
            if (group.ctrl[p] == control) {
                return group.type[p];
            }
        }
    }
    return 0;
}

// The value text a parameter control is saved with: its own value, never the scaled command
// value, so that the restore puts back exactly what the control showed. False for a type that
// has no saved form: its entry keeps its old value.
bool savedValue(int panel, int control, char type, std::string* value) {
    double number = 0;
    switch (type) {
    case 'D':
    case 'F':
        ctrlaccess::readNumber(panel, control, &number);
        *value = std::to_string(ctrlaccess::truncToInt(number));
        return true;
    case 'S':
        ctrlaccess::readText(panel, control, value);
        // A line break would end the entry and start lines of its own in the file.
        value->resize(std::min(value->find_first_of("\r\n"), value->size()));
        if (value->size() > kValueSize - 1) {
            value->resize(kValueSize - 1);
        }
        return true;
    case '0':
        value->clear();
        return true;
    default:
        return false;
    }
}

// The profile writer finds an entry by its name without regard to letter case and takes the
// first. Rewriting is safe only for the first entry whose name matches so: for a later one
// (g_d_inq_1 before G_D_INQ_1, or a repeated name) the write would land on the earlier line.
bool firstOfItsName(const std::vector<std::string>& names, size_t index) {
    for (size_t i = 0; i < index; ++i) {
        if (_stricmp(names[i].c_str(), names[index].c_str()) == 0) {
            return false;
        }
    }
    return true;
}

// Writes one entry of "Section" and reads it back: true when the file holds it. Otherwise *reason
// says why, as the system gave it.
bool writeChecked(const std::string& config, const char* key, const char* value, std::string* reason) {
    if (WritePrivateProfileStringA("Section", key, value, config.c_str()) == FALSE) {
        const int err = errno;
        *reason = err != 0 ? std::strerror(err) : "the file cannot be written";
        return false;
    }
    char back[kValueSize] = {};
    GetPrivateProfileStringA("Section", key, "", back, sizeof back, config.c_str());
    if (std::strcmp(back, value) != 0) {
        *reason = std::string(key) + " reads back as \"" + back + "\" in place of \"" + value + "\"";
        return false;
    }
    return true;
}

std::string controlName(int panel, int control) {
    char name[MAINWORKING_NAME_SIZE];
    ctrlaccess::constantName(panel, control, name);
    return name;
}

} // namespace

int MainWorking_SaveCnfig(unsigned mode, PanelWork* record) {
    std::string reason;
    mainworking::saveChoice(mode, record, &reason);
    return 1;
}

bool mainworking::saveChoice(unsigned mode, PanelWork* record, std::string* reason) {
    if ((mode != 1 && mode != 2) || record == nullptr) {
        return true;
    }
    int photoSensor = -1;
    int chosenPort = -1;
    const int panel = record->panel.load();
    for (int i = 0; i < record->replyCount && i < MAINWORKING_MAX_REPLIES; ++i) {
        const int control = record->replies[i].ctrl;
        const std::string name = controlName(panel, control);
        if (name.rfind("V_D_OUO_2", 0) == 0) {
            double value = 0;
            ctrlaccess::readNumber(panel, control, &value);
            photoSensor = ctrlaccess::truncToInt(value);
        } else if (name.rfind("COM_POWER", 0) == 0) {
            std::string text;
            ctrlaccess::readText(panel, control, &text);
            text.resize(std::min<size_t>(text.size(), kValueSize - 1));
            if (text.find("COM") != std::string::npos && text.size() > 3) {
                chosenPort = ctrlaccess::decimalAt(text.c_str() + 3);
            }
        }
    }

    const std::string config = orrispath::configFile();
    // After a failed entry the next is not tried: Power alone would pair the old panel with the
    // new port.
    if (!writeChecked(config, "Key", photoSensor != 0 ? "Morrowick.uir" : "DINAMIC_LEDS.uir", reason)) {
        return false;
    }
    if (mode == 1 || chosenPort > 0) {
        const int port = mode == 1 ? PortWork.port.load() : chosenPort;
        char text[16];
        std::snprintf(text, sizeof text, "%d", port < 0 ? -1 : port);
        return writeChecked(config, "Power", text, reason);
    }
    return true;
}

int MainWorking_SaveToIni(void) {
    const std::string config = orrispath::configFile();
    const std::vector<std::string> entries = saveEntries(config);
    if (entries.empty()) {
        return 1;
    }
    std::vector<std::string> names;
    for (const std::string& entry : entries) {
        names.push_back(entry.substr(0, entry.find('=')));
    }
    PanelWork* main = &MainWork.mainRecord;
    const int panel = main->panel.load();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].find('=') == std::string::npos || !firstOfItsName(names, i)) {
            continue;
        }
        const int control = MainWorking_GetIdCtrlFromName(main, names[i].c_str());
        if (control <= 0) {
            continue;
        }
        const char type = parameterType(*main, control);
        std::string value;
        if (type == 0 || !savedValue(panel, control, type, &value)) {
            continue;
        }
        if (WritePrivateProfileStringA("SAVE", names[i].c_str(), value.c_str(), config.c_str()) == FALSE) {
            // The file stays as it was; the entries after this one would fail the same way.
            const int err = errno;
            platform::reportLine("the values of section SAVE were not written to " + config + ": " +
                                 (err != 0 ? std::strerror(err) : "the file cannot be written"));
            return 1;
        }
    }
    return 1;
}
