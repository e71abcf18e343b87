// The order a batching renderer (OpenGL and the like) draws a frame's commands in. Each draw
// call costs such a renderer far more than the triangles in it, and a frame of widgets
// alternates textures and clips (a button's body, its label, the next button's body), so in
// the recorded order few copies share a draw call. Here a copy, or a text run as its glyphs,
// moves before earlier commands whose pixels it cannot meet, to join the last batch of its
// texture and state, and a clip that cuts none of a command's pixels leaves its state: the
// same pixels, in a few draw calls. The plain twin is the recorded order
// (vtTestBatchOrder(false)).
#include "engine/internal.h"

namespace vantor {

namespace {

constexpr int cellSize = 64;     // side of a cell of the grid the commands' pixels are found in
constexpr size_t lookBack = 32;  // batches searched for one to join, the latest first

struct Item {
    Box box;         // the pixels it can draw on the output
    bool unclipped;  // its clip cuts none of its pixels
    uint32_t batch;
};

struct Ordering {
    std::vector<Item> items;
    std::vector<uint32_t> batchFirst;          // per batch: its first item, for its state
    std::vector<Box> batchClip;                // per batch of unclipped items: their clips together
    std::vector<std::vector<uint32_t>> cells;  // items whose pixels meet each cell
    std::vector<uint32_t> placed;              // item indices by batch
    std::vector<Command> glyphs, out;
};

Ordering& ordering() {
    static Ordering o;
    return o;
}

int64_t cellOf(int64_t pixel, int cells) {
    return std::min<int64_t>(std::max<int64_t>(pixel, 0) / cellSize, cells - 1);
}

// Mirrored copies are drawn one by one, as in the recorded order.
bool batchable(const Command& c) {
    return (c.type == CommandCopy && !c.flip) || c.type == CommandText;
}

bool meet(const Box& a, const Box& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool sameClip(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Drawn in one draw call: one texture in one state, and either both clips cut nothing or they
// are the same clip.
bool sameBatch(const Command& a, bool aUnclipped, const Command& b, bool bUnclipped) {
    return a.texture == b.texture && a.textureVersion == b.textureVersion && a.blend == b.blend &&
           a.scaleLinear == b.scaleLinear && aUnclipped == bUnclipped &&
           (aUnclipped || sameClip(a.clip, b.clip));
}

}  // namespace

const std::vector<Command>& batchOrder(const Frame& f, int width, int height) {
    Ordering& o = ordering();
    const size_t n = f.commands.size();
    const int columns = std::max(1, (width + cellSize - 1) / cellSize),
              rows = std::max(1, (height + cellSize - 1) / cellSize);
    o.cells.resize(size_t(columns) * size_t(rows));
    for (auto& cell : o.cells) cell.clear();
    o.items.resize(n);
    o.batchFirst.clear();
    o.batchClip.clear();
    for (size_t i = 0; i < n; ++i) {
        const Command& c = f.commands[i];
        Item& item = o.items[i];
        const Box shape = shapeBox(f, c);
        item.box = withinClip(shape, c.clip);
        if (width > 0 && height > 0) {  // pixels off the output meet nothing
            item.box.x0 = std::max<int64_t>(item.box.x0, 0);
            item.box.y0 = std::max<int64_t>(item.box.y0, 0);
            item.box.x1 = std::min<int64_t>(item.box.x1, width);
            item.box.y1 = std::min<int64_t>(item.box.y1, height);
        }
        const bool empty = item.box.x0 >= item.box.x1 || item.box.y0 >= item.box.y1;
        item.unclipped = batchable(c) && shape.x0 >= c.clip.x && shape.y0 >= c.clip.y &&
                         shape.x1 <= int64_t(c.clip.x) + c.clip.w &&
                         shape.y1 <= int64_t(c.clip.y) + c.clip.h;
        // The latest batch holding a command this one's pixels meet: it must be drawn after it.
        size_t after = 0;
        bool meets = false;
        int64_t cx0 = 0, cy0 = 0, cx1 = -1, cy1 = -1;
        if (!empty) {  // of an output of unknown size: pixels beyond the grid in its edge cells
            cx0 = cellOf(item.box.x0, columns), cy0 = cellOf(item.box.y0, rows);
            cx1 = cellOf(item.box.x1 - 1, columns), cy1 = cellOf(item.box.y1 - 1, rows);
        }
        for (int64_t y = cy0; y <= cy1; ++y)
            for (int64_t x = cx0; x <= cx1; ++x)
                for (uint32_t other : o.cells[size_t(y) * size_t(columns) + size_t(x)])
                    if (meet(item.box, o.items[other].box) &&
                        (!meets || o.items[other].batch > after))
                        after = o.items[other].batch, meets = true;
        size_t batch = o.batchFirst.size();
        if (batchable(c)) {
            const size_t last = o.batchFirst.size();
            const size_t lowest =
                std::max(meets ? after : 0, last > lookBack ? last - lookBack : 0);
            for (size_t b = last; b-- > lowest;) {
                const uint32_t first = o.batchFirst[b];
                if (batchable(f.commands[first]) &&
                    sameBatch(f.commands[first], o.items[first].unclipped, c, item.unclipped)) {
                    batch = b;
                    break;
                }
            }
        }
        if (batch == o.batchFirst.size()) {
            o.batchFirst.push_back(uint32_t(i));
            o.batchClip.push_back(Box{});
        }
        if (item.unclipped)
            o.batchClip[batch].add(double(c.clip.x), double(c.clip.y), double(c.clip.x) + c.clip.w,
                                   double(c.clip.y) + c.clip.h);
        item.batch = uint32_t(batch);
        for (int64_t y = cy0; y <= cy1; ++y)
            for (int64_t x = cx0; x <= cx1; ++x)
                o.cells[size_t(y) * size_t(columns) + size_t(x)].push_back(uint32_t(i));
    }
    // The items batch by batch, each batch in the recorded order.
    const size_t batches = o.batchFirst.size();
    std::vector<uint32_t>& start = o.placed;
    start.assign(batches + 1 + n, 0);
    for (size_t i = 0; i < n; ++i) ++start[o.items[i].batch + 1];
    for (size_t b = 0; b < batches; ++b) start[b + 1] += start[b];
    uint32_t* order = start.data() + batches + 1;
    for (size_t i = 0; i < n; ++i) order[start[o.items[i].batch]++] = uint32_t(i);
    o.out.clear();
    for (size_t k = 0; k < n; ++k) {
        const uint32_t i = order[k];
        const Command& c = f.commands[i];
        const Item& item = o.items[i];
        const size_t before = o.out.size();
        if (c.type == CommandText) {
            expandText(f, c, o.glyphs);
            o.out.insert(o.out.end(), o.glyphs.begin(), o.glyphs.end());
        } else {
            o.out.push_back(c);
        }
        if (!item.unclipped) continue;
        const Box& clip = o.batchClip[item.batch];
        const SDL_Rect together{int(clip.x0), int(clip.y0), int(clip.x1 - clip.x0),
                                int(clip.y1 - clip.y0)};
        for (size_t j = before; j < o.out.size(); ++j) o.out[j].clip = together;
    }
    return o.out;
}

}  // namespace vantor
