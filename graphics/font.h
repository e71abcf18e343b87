// The bitmap font: one glyph image, "Resources/Fonts/font_courier_new.vnt", turned into a glyph
// set by the engine library, and text drawn with it under a transform of position, rotation and
// scale. Fonts live by value in the World's `fonts` registry; the teardown releases ready fonts.
#pragma once

#include "engine/vantor.h"

// The glyph image generate loads, by relative path.
constexpr const char* fontImagePath = "Resources/Fonts/font_courier_new.vnt";

struct Font {
    bool ready = false;             // set when generation succeeded; only ready fonts are released
    EngineHandle texture = {1, 0};  // the glyph image
    EngineHandle glyphs = {1, 0};   // the glyph set made by VtGenerateFont
};

// Loads the glyph image and builds the glyph set from the library's current glyph layout
// (state 104). A failure leaves whatever handles were made, with ready false.
bool generate(Font& font);

// Draws NUL-terminated text at the current matrix moved by position, turned by rotation
// (first component in the screen plane, third about the X axis; degrees) and scaled by scale.
// Each vector is four doubles; the fourth component is not used. The colour is state 264's.
// Draws nothing for null text or when either handle is not valid.
void drawText(const char* text, const Font& font, const double position[4], const double scale[4],
              const double rotation[4]);
