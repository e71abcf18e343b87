// Glyph sets: 256 glyphs laid out 16 x 16 in code order in one image, each drawn as a cell-sized
// quad, the pen advancing by the cell width plus the advance adjustment (state 104). A glyph set
// is made from the texture active at generation, or else the one loaded most recently, and is
// drawn with whichever texture is active when the text is drawn.
#include <cmath>
#include <cstring>

#include "engine/internal.h"

using namespace vantor;

static GlyphSet* glyphSetOf(EngineHandle handle) {
    uint32_t id = idOf(handle);
    if (!id) return nullptr;
    Engine& e = engine();
    if (id == e.cachedGlyphSetId) return e.cachedGlyphSet;
    auto it = e.glyphSets.find(id);
    if (it == e.glyphSets.end()) return nullptr;
    e.cachedGlyphSetId = id;
    e.cachedGlyphSet = &it->second;
    return e.cachedGlyphSet;
}

static bool usable(uint32_t textureId) {
    Texture* texture = textureOf(textureId);
    return texture && texture->image;
}

extern "C" {

bool VtGenerateFont(EngineHandle* glyphs, int32_t flags) {
    Engine& e = engine();
    if (e.logOn) logCall("VtGenerateFont", {double(flags)});
    breakCapture();
    if (!glyphs) return false;
    uint32_t texture = usable(e.activeTexture) ? e.activeTexture
                       : usable(e.lastLoaded)  ? e.lastLoaded
                                               : 0;
    const double* layout = state(104).doubles;
    if (!texture || state(109).ints[0] != 10) return false;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(layout[i])) return false;
    if (!(layout[0] > 0) || !(layout[1] > 0)) return false;
    uint32_t id = e.nextId++;
    GlyphSet& set = e.glyphSets[id];
    set.texture = texture;
    set.cellWidth = layout[0];
    set.cellHeight = layout[1];
    set.advanceAdjust = layout[2];
    set.lineAdjust = layout[3];
    set.layout = 10;
    *glyphs = handleFor(id);
    return true;
}

void VtDrawFont(EngineHandle glyphs, const char* text) {
    Engine& e = engine();
    if (e.logOn) logCall("VtDrawFont", {double(glyphs.id)}, text ? text : "");
    GlyphSet* set = glyphSetOf(glyphs);
    if (e.capture.on) noteGlyphSetRead(glyphs.id);
    if (!set || !text) return;
    if (e.capture.on) noteTextureRead(e.activeTexture), noteTextureRead(set->texture);
    uint32_t saved = e.activeTexture;
    if (!usable(e.activeTexture)) e.activeTexture = set->texture;
    if (!usable(e.activeTexture)) {  // no image left to draw glyphs from: solid cells help nobody
        e.activeTexture = saved;
        return;
    }
    // At most this many glyphs are drawn from one text.
    const size_t maxGlyphs = size_t(1) << 18;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    if (recordTextRun(*set, bytes, maxGlyphs)) {
        e.activeTexture = saved;
        return;
    }
    // Otherwise every glyph is a quad of its own. Reused between calls so drawing text does
    // not allocate once warmed up.
    std::vector<double>& positions = e.scratchPositions;
    std::vector<double>& texCoords = e.scratchTexCoords;
    positions.clear();
    texCoords.clear();
    double x = 0, y = 0, w = set->cellWidth, h = set->cellHeight;
    for (const unsigned char* c = bytes; *c; ++c) {
        if (*c == '\n') {
            x = 0;
            y += h + set->lineAdjust;
            continue;
        }
        double s0 = (*c % 16) / 16.0, t0 = (*c / 16) / 16.0, s1 = s0 + 1 / 16.0, t1 = t0 + 1 / 16.0;
        const double quad[16] = {x, y, 0, 1, x + w, y, 0, 1, x + w, y + h, 0, 1, x, y + h, 0, 1};
        const double cell[16] = {s0, t0, 0, 1, s1, t0, 0, 1, s1, t1, 0, 1, s0, t1, 0, 1};
        positions.insert(positions.end(), quad, quad + 16);
        texCoords.insert(texCoords.end(), cell, cell + 16);
        x += w + set->advanceAdjust;
        if (positions.size() >= maxGlyphs * 16) break;
    }
    if (!positions.empty())
        recordQuads(int(positions.size() / 4), VertexSource{positions.data(), true}, VertexSource{},
                    VertexSource{texCoords.data(), true});
    e.activeTexture = saved;
}

void VtDisplaylistDestroy(EngineHandle glyphs) {
    if (logging()) logCall("VtDisplaylistDestroy", {double(glyphs.id)});
    breakCapture();
    if (!glyphSetOf(glyphs)) return;
    engine().glyphSets.erase(glyphs.id);
    objectsChanged();
    engine().cachedGlyphSetId = 0;
}

}  // extern "C"
