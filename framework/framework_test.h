// Test interface of the framework: replaces the clock that timeNow reads, so tests can run
// main loops on time they control.
#pragma once

// Makes timeNow return source(); null goes back to the system's timer source.
void setTimeSource(float (*source)());
