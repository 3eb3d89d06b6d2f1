// x_keys: presses keys on the X display as a player would, through the XTest extension; the keys
// go to whatever window has the keyboard (a dialog in front of the page, for instance).
//
//   x_keys KEY...      KEY: an X key name such as Escape, Tab, Return, or a chord such as Alt_L+c
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_keys: no display\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc && status == 0; ++i) {
        // The keys of a chord go down in order and come up in reverse.
        std::vector<KeyCode> chord;
        std::istringstream names(argv[i]);
        std::string name;
        while (std::getline(names, name, '+')) {
            KeySym symbol = XStringToKeysym(name.c_str());
            KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
            if (code == 0) {
                std::fprintf(stderr, "x_keys: unknown key %s\n", name.c_str());
                status = 2;
                break;
            }
            chord.push_back(code);
        }
        if (status != 0) break;
        for (KeyCode code : chord) XTestFakeKeyEvent(display, code, True, CurrentTime);
        for (auto it = chord.rbegin(); it != chord.rend(); ++it) {
            XTestFakeKeyEvent(display, *it, False, CurrentTime);
        }
        XSync(display, False);
    }
    XCloseDisplay(display);
    return status;
}
