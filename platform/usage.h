// What `cartograph --help` prints: the program's options, exit statuses and environment, in
// one place, so the manual page and the help say the same. Plain text, lines under 80 columns;
// "%s" is the program's name as it was started.
#pragma once

#define CARTOGRAPH_USAGE                                                                     \
    "Usage: %s [OPTION]... [ARGUMENT]...\n"                                                  \
    "Cartograph, the front end of a map editor for 2-D games: a full-screen editor screen\n" \
    "with a toolbar and a \"New Map\" popup.\n"                                              \
    "\n"                                                                                     \
    "Options:\n"                                                                             \
    "  -h, --help     print this help and exit\n"                                            \
    "      --version  print the version and exit\n"                                          \
    "  --             end of the options: what follows is not read as one\n"                 \
    "Every other argument is handed to the program as its command line.\n"                   \
    "\n"                                                                                     \
    "Keys: Escape quits, Space shows a message box \"test\" (Return closes it).\n"           \
    "\n"                                                                                     \
    "Exit status:\n"                                                                         \
    "  0  a normal end: Escape, Exit, the window closed, SIGINT or SIGTERM\n"                \
    "  1  no display could be opened, the main window could not be made,\n"                  \
    "     or the connection to the X server was lost\n"                                      \
    "  2  an unknown option\n"                                                               \
    "\n"                                                                                     \
    "Environment: DISPLAY names the X display to open.\n"
