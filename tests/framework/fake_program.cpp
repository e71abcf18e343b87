// Stand-ins for the program's run callbacks, which WinMain registers as "intro" and "editor".
#include "tests/framework/fake_program.h"

#include "framework/states.h"

int introCalls = 0;
int editorCalls = 0;
void (*introBody)() = nullptr;
void (*editorBody)() = nullptr;

void resetFakeProgram() {
    introCalls = editorCalls = 0;
    introBody = editorBody = nullptr;
}

void introRun() {
    introCalls += 1;
    if (introBody) introBody();
}

void editorRun() {
    editorCalls += 1;
    if (editorBody) editorBody();
}
