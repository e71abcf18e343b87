// The program's states and the process-wide records of the framework: the state machine that
// runs named states forward from the current one, the registry of window records, and the copy
// of the command line. Each record is reached through its accessor, built on first use and
// destroyed at exit in the reverse order of construction. WinMain (entry.cpp) registers the
// states and runs them; the run callbacks themselves are provided by the program.
#pragma once

#include <cstdint>

#include "foundation/list.h"
#include "foundation/string.h"
#include "framework/application.h"

// One named state of the program.
struct State {
    void (*run)() = nullptr;  // sets up, runs a main loop, tears down; null: the state does nothing
};

struct StateMachine {
    NamedList<State> states;       // by name, tag 0, in registration order
    ListCursor<State> current;     // the state to run next; the end cursor when none
    uint8_t advanceEnabled = 1;    // after a run the cursor moves on only while this is set
    uint8_t advanceRequested = 0;  // when set after a run: cleared, and advanceEnabled set
};

// Process-wide records (the World refers to the first two as its members).
StateMachine& stateMachine();
NamedList<Application>& windows();  // window records by name, tag 0; "main" is the main window
String& commandLine();              // the text the process was started with; not interpreted

// Get-or-create of `name` (tag 0); a new state has a null run. Failure cursor for a name
// longer than 123 characters or when no memory could be had.
ListCursor<State> registerState(const char* name);
// Runs the states from `current` on until `current` is the end cursor.
void runStates();
// Ends the run from inside a state: the main loop returns at its next check and no further
// state runs.
void quit();
// Get-or-create of the window record "main"; a new entry is in its initial state.
ListCursor<Application> mainApplication();

// Run callbacks of the program's two states; the program defines them.
void introRun();
void editorRun();
