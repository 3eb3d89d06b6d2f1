#pragma once

namespace BraskLauncher::platform {

// True when standard error goes to a terminal (a person watching), not to a file or a pipe.
bool stderr_is_terminal();

// Makes a console that standard output or error goes to show UTF-8 text as such (Windows'
// consoles start with an old code page) for the life of the object, then gives the console back
// the code page it had: the console is the player's, shared with the programs run after.
// Nothing changes for files, pipes, or on Linux.
class Utf8Console {
  public:
    Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;
    ~Utf8Console() { restore(); }

    // Gives the code page back now, as before a quick exit that runs no destructor.
    void restore();

  private:
    unsigned m_previous = 0;  // 0: nothing was changed
};

// The width of the terminal standard error goes to, in characters; 80 when it cannot be told.
int terminal_columns();

}  // namespace BraskLauncher::platform
