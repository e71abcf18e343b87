// The program's two run callbacks, as the framework tests provide them: each counts its calls
// and runs the body a test gave it.
#pragma once

extern int introCalls;
extern int editorCalls;
extern void (*introBody)();
extern void (*editorBody)();
void resetFakeProgram();
