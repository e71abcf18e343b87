// The process-wide framework records and the state machine that runs the program's states.
#include "framework/states.h"

#include "framework/input.h"

// The records are built in one order, whichever is asked for first (the World may ask before
// WinMain's file is initialised): timer source, command line, state machine, windows. Each
// record's construction completes after those before it, so at exit they are destroyed in the
// reverse order and the command line is released last.
String& commandLine() {
    static String text = [] {
        timerSource();
        return String();
    }();
    return text;
}

StateMachine& stateMachine() {
    static StateMachine machine = [] {
        commandLine();
        return StateMachine();
    }();
    return machine;
}

NamedList<Application>& windows() {
    static NamedList<Application> records = [] {
        stateMachine();
        return NamedList<Application>();
    }();
    return records;
}

ListCursor<State> registerState(const char* name) {
    return getOrCreate(stateMachine().states, name, 0, State{});
}

void runStates() {
    StateMachine& machine = stateMachine();
    if (machine.states.values.count == 0) return;
    while (!machine.current.end && machine.current.node) {
        State& state = machine.current.node->value;
        if (state.run) state.run();
        // quit() inside the run leaves the end cursor, which stays.
        if (machine.advanceEnabled && machine.current.node)
            machine.current = cursorOf(machine.current.node->next);
        if (machine.advanceRequested) {
            machine.advanceRequested = 0;
            machine.advanceEnabled = 1;
        }
    }
}

void quit() {
    frameClock().running = 0;
    stateMachine().current = endCursor<State>();
}

ListCursor<Application> mainApplication() {
    NamedList<Application>& records = windows();
    ListCursor<Application> hit = findEntry(records, "main", 0, true);
    if (hit.valid()) return hit;
    Application initial;
    init(initial);
    return getOrCreate(records, "main", 0, initial);
}
