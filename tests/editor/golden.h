// Reference pictures of the screens (tests/golden/<name>.png): a picture drawn by a test is
// compared with its reference pixel for pixel. On a difference the test fails naming the
// picture and the count of differing pixels, and writes beside the reference what it drew
// (<name>.actual.png) and where the two differ (<name>.diff.png: the reference dimmed, the
// differing pixels red). With CARTOGRAPH_UPDATE_GOLDEN=1 in the environment (what
// tools/update-golden.sh sets) the references are written anew instead.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// A picture, 0xAARRGGBB, row 0 at the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// The folder of the reference pictures.
std::string goldenFolder();
// True when the references are being written anew.
bool updatingGolden();

// Compares the picture with the reference `name` (or writes it as the reference when updating)
// and records a test failure that names `name` and the count of differing pixels.
void expectGolden(const std::string& name, const Picture& actual);

// PNG files; false when the file cannot be read or written.
bool readPng(const std::string& path, Picture* picture);
bool writePng(const std::string& path, const Picture& picture);
