// x_input: a player's keyboard and mouse on the X display, through the XTest extension, and what
// the screen shows. Input goes to whatever window is under the pointer or has the keyboard (a
// dialog in front of the page, a context menu).
//
//   x_input STEP...
//     key CHORD       an X key name such as Escape or Return, or a chord such as Alt_L+c
//     move X Y        the pointer to screen coordinates
//     down BUTTON     presses a mouse button (1 left, 3 right)
//     up BUTTON       releases it
//     sleep MS        waits, with every step before it delivered
//     colour X Y W H  prints the most frequent colour of that screen area as #rrggbb
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

bool press_chord(Display* display, const std::string& text) {
    // The keys of a chord go down in order and come up in reverse.
    std::vector<KeyCode> chord;
    std::istringstream names(text);
    std::string name;
    while (std::getline(names, name, '+')) {
        KeySym symbol = XStringToKeysym(name.c_str());
        KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        if (code == 0) {
            std::fprintf(stderr, "x_input: unknown key %s\n", name.c_str());
            return false;
        }
        chord.push_back(code);
    }
    for (KeyCode code : chord) XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto it = chord.rbegin(); it != chord.rend(); ++it) {
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    }
    return true;
}

bool print_colour(Display* display, int x, int y, int width, int height) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width),
                              unsigned(height), AllPlanes, ZPixmap);
    if (!image) return false;
    std::map<unsigned long, int> seen;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) ++seen[XGetPixel(image, col, row)];
    }
    XDestroyImage(image);
    auto most = seen.begin();
    for (auto it = seen.begin(); it != seen.end(); ++it) {
        if (it->second > most->second) most = it;
    }
    // A 24-bit TrueColor screen, as the tests' virtual display is.
    std::printf("#%06lx\n", most->first & 0xFFFFFF);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_input: no display\n");
        return 2;
    }
    auto number = [&](int& i) { return i + 1 < argc ? std::atoi(argv[++i]) : -1; };
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        std::string step = argv[i];
        if (step == "key" && i + 1 < argc) {
            ok = press_chord(display, argv[++i]);
        } else if (step == "move") {
            int x = number(i), y = number(i);
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        } else if (step == "down" || step == "up") {
            XTestFakeButtonEvent(display, unsigned(number(i)), step == "down", CurrentTime);
        } else if (step == "sleep") {
            int ms = number(i);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        } else if (step == "colour") {
            int x = number(i), y = number(i), w = number(i), h = number(i);
            XSync(display, False);
            ok = w > 0 && h > 0 && print_colour(display, x, y, w, h);
        } else {
            std::fprintf(stderr, "x_input: unknown step %s\n", step.c_str());
            ok = false;
        }
        XSync(display, False);
    }
    XCloseDisplay(display);
    return ok ? 0 : 2;
}
