// The bitmap font: generating the glyph set from the font image and drawing text with it.
#include "graphics/font.h"

// Builds a font in dependent steps, from texture handle to loaded image to glyph set, and draws
// text by activating that texture and passing the glyph set to the library. drawText tests the two
// handles, not the ready flag.
bool generate(Font& font) {
    VtSetState(109, 10);
    VtTextureCreate(&font.texture);
    if (!engineHandleValid(font.texture)) return false;
    if (!VtTextureLoad(font.texture, fontImagePath, 1)) return false;
    VtTextureParameter(240, 245.0f);
    VtTextureParameter(241, 245.0f);
    VtTextureUnactivate();
    if (!VtGenerateFont(&font.glyphs, 0)) return false;
    font.ready = true;
    return true;
}

void drawText(const char* text, const Font& font, const double position[4], const double scale[4],
              const double rotation[4]) {
    if (!text || !engineHandleValid(font.texture) || !engineHandleValid(font.glyphs)) return;
    if (!position || !scale || !rotation) return;
    // Every early return stands above this push, so it is always matched by the pop.
    VtMatrixPush();
    VtMatrixTranslate(position[0], position[1], position[2]);
    VtMatrixRotate(rotation[2], 1, 0, 0);
    VtMatrixRotate(rotation[1], 0, 1, 0);
    VtMatrixRotate(rotation[0], 0, 0, 1);
    VtMatrixScale(scale[0], scale[1], scale[2]);
    VtTextureActivate(font.texture);
    VtDrawFont(font.glyphs, text);
    VtMatrixPop();
}
