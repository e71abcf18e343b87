// The peer: Dear ImGui (Debian's libimgui-dev, its SDL2 platform backend, and its SDL_Renderer
// backend compiled from the source the package ships) drawing the editor's screen as the
// editor shows it once New was clicked: the toolbar fully shown (it keeps its place while the
// popup is open) with its five icon buttons (Action, New, Save, Open at the left, Exit at the
// right), and the 400 x 400 "New Map" panel in the middle with two framed numeric fields, the Width
// field active with "1920" typed into it through SDL text events, and an OK icon button, laid out
// for the screen's size as the editor lays out its own. Same window, renderer and settings as the
// floor and the editor: the software renderer presenting through the window framebuffer unless
// SDL_RENDER_DRIVER names another, vsync off. The build is timed from NewFrame to Render; the
// platform part (the event pump and the backend's pointer and window query,
// ImGui_ImplSDL2_NewFrame) is timed on its own, as the editor's pump and pointer are. BENCH_WIDGETS
// adds that many labelled 60 x 20 buttons in the same 25-column grid as the editor's variant.
#include <SDL.h>
#include <SDL_image.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cstring>
#include <string>
#include <vector>

#include "benchmarks/frames/bench_report.h"
#include "benchmarks/frames/bench_window.h"

namespace {

// The editor's images are .vnt files: "VNT1", a little-endian length, then a PNG.
SDL_Texture* loadVnt(SDL_Renderer* renderer, const std::string& path) {
    SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
    if (!file) return nullptr;
    std::vector<unsigned char> bytes(size_t(SDL_RWsize(file)));
    const size_t got = SDL_RWread(file, bytes.data(), 1, bytes.size());
    SDL_RWclose(file);
    if (got != bytes.size() || bytes.size() < 8 || std::memcmp(bytes.data(), "VNT1", 4) != 0)
        return nullptr;
    SDL_RWops* png = SDL_RWFromConstMem(bytes.data() + 8, int(bytes.size() - 8));
    SDL_Surface* surface = IMG_Load_RW(png, 1);
    if (!surface) return nullptr;
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    SDL_FreeSurface(surface);
    return texture;
}

struct Screen {
    SDL_Texture* field = nullptr;
    SDL_Texture* icons[6] = {};  // action, new, save, open, exit, yes
    char width[24] = "";
    char height[24] = "";
    bool focusWidth = false;
    long buttons = 0;
    float screenWidth = 1920, screenHeight = 1080;
};

void iconButton(const char* id, SDL_Texture* icon) {
    ImGui::PushID(id);
    ImGui::ImageButton(ImTextureID(icon), ImVec2(32, 32), ImVec2(0, 0), ImVec2(1, 1), 16);
    ImGui::PopID();
}

const ImGuiWindowFlags fixedWindow =
    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar;

void buildScreen(Screen& s) {
    // The toolbar, fully shown.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(s.screenWidth, 64));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::Begin("Toolbar", nullptr, fixedWindow | ImGuiWindowFlags_NoTitleBar);
    ImGui::GetWindowDrawList()->AddImage(ImTextureID(s.field), ImVec2(0, 0),
                                         ImVec2(s.screenWidth, 64), ImVec2(0, 0), ImVec2(1, 1),
                                         IM_COL32(255, 255, 255, 128));
    iconButton("Action", s.icons[0]);
    ImGui::SameLine(96);
    iconButton("New", s.icons[1]);
    ImGui::SameLine(160);
    iconButton("Save", s.icons[2]);
    ImGui::SameLine(224);
    iconButton("Open", s.icons[3]);
    ImGui::SameLine(s.screenWidth - 64);
    iconButton("Exit", s.icons[4]);
    ImGui::End();
    ImGui::PopStyleVar(2);

    // The New Map panel, in the middle of the screen.
    const float left = float(int(s.screenWidth) / 2 - 200),
                top = float(int(s.screenHeight) / 2 - 200);
    ImGui::SetNextWindowPos(ImVec2(left, top));
    ImGui::SetNextWindowSize(ImVec2(400, 400));
    ImGui::Begin("New Map", nullptr, fixedWindow);
    ImGui::GetWindowDrawList()->AddImage(ImTextureID(s.field), ImVec2(left, top),
                                         ImVec2(left + 400, top + 400), ImVec2(0, 0), ImVec2(1, 1),
                                         IM_COL32(255, 255, 255, 64));
    const char* captions[2] = {"Width", "Height"};
    char* buffers[2] = {s.width, s.height};
    for (int i = 0; i < 2; ++i) {
        ImGui::SetCursorPos(ImVec2(16, 64 + 64 * float(i)));
        ImGui::BeginChild(captions[i], ImVec2(368, 64), true);
        ImGui::TextUnformatted(captions[i]);
        ImGui::SetNextItemWidth(336);
        if (i == 0 && s.focusWidth) {
            ImGui::SetKeyboardFocusHere();
            s.focusWidth = false;
        }
        ImGui::PushID(i);
        ImGui::InputText("##value", buffers[i], sizeof s.width, ImGuiInputTextFlags_CharsDecimal);
        ImGui::PopID();
        ImGui::EndChild();
    }
    ImGui::SetCursorPos(ImVec2(168, 304));
    iconButton("Ok", s.icons[5]);
    ImGui::End();

    if (s.buttons > 0) {
        ImGui::SetNextWindowPos(ImVec2(160, 100));
        ImGui::SetNextWindowSize(ImVec2(1620, 900));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2));
        ImGui::Begin("Buttons", nullptr, fixedWindow | ImGuiWindowFlags_NoTitleBar);
        char label[48];
        for (long i = 0; i < s.buttons; ++i) {
            if (i % 25) ImGui::SameLine();
            std::snprintf(label, sizeof label, "B%03ld##%ld", i % 1000, i);
            ImGui::Button(label, ImVec2(60, 20));
        }
        ImGui::End();
        ImGui::PopStyleVar(2);
    }
}

void pushText(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, text, sizeof event.text.text - 1);
    SDL_PushEvent(&event);
}

}  // namespace

int main(int, char**) {
    bench::Settings settings;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    if (!bench::openBenchWindow("imgui_frames", "peer", settings.width, settings.height, &window,
                                &renderer))
        return 1;

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsClassic();
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);

    const char* resources = std::getenv("BENCH_RESOURCES");
    const std::string dir =
        std::string(resources && *resources ? resources : "Resources") + "/Gui/";
    Screen screen;
    const char* iconFiles[6] = {"iconaction", "iconnew",  "iconsave",
                                "iconopen",   "iconexit", "iconyes"};
    for (int i = 0; i < 6; ++i) screen.icons[i] = loadVnt(renderer, dir + iconFiles[i] + ".vnt");
    screen.field = loadVnt(renderer, dir + "field.vnt");
    screen.buttons = settings.widgets;
    screen.screenWidth = float(settings.width), screen.screenHeight = float(settings.height);
    // The pointer rests over nothing, as in the editor's run.
    SDL_WarpMouseInWindow(window, settings.width - 20, settings.height - 20);

    bench::Samples samples;
    std::vector<double> platform;
    int64_t firstPresent = 0, previous = 0;
    const long setup = 12;
    const long total = setup + settings.warmup + settings.frames;
    for (long frame = 1; frame <= total; ++frame) {
        const int64_t start = bench::nowNs();
        const bool measured = frame > setup + settings.warmup;
        if (measured) samples.frame.push_back(double(start - previous) / 1e6);
        previous = start;
        // Set-up: the Width field active, then "1920" typed into it.
        if (frame == 2) screen.focusWidth = true;
        const char* typed[4] = {"1", "9", "2", "0"};
        if (frame >= 4 && frame <= 10 && frame % 2 == 0) pushText(typed[(frame - 4) / 2]);
        SDL_Event event;
        while (SDL_PollEvent(&event)) ImGui_ImplSDL2_ProcessEvent(&event);
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();

        const int64_t buildStart = bench::nowNs();
        if (measured) platform.push_back(double(buildStart - start) / 1e6);
        ImGui::NewFrame();
        buildScreen(screen);
        ImGui::Render();
        if (measured) samples.build.push_back(double(bench::nowNs() - buildStart) / 1e6);

        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        SDL_RenderPresent(renderer);
        if (!firstPresent) firstPresent = bench::nowNs();
    }
    bench::printStart(settings, firstPresent);
    samples.print();
    bench::result("platform_median_ms", bench::quantile(platform, 0.5));
    bench::result("draw_lists_vertices", double(ImGui::GetDrawData()->TotalVtxCount));
    bench::result("check_typed_1920", std::strcmp(screen.width, "1920") == 0 ? 1 : 0);
    bench::result("check_field_active", ImGui::GetIO().WantTextInput ? 1 : 0);
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0) std::printf("info renderer %s\n", info.name);

    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    for (SDL_Texture* icon : screen.icons)
        if (icon) SDL_DestroyTexture(icon);
    if (screen.field) SDL_DestroyTexture(screen.field);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
