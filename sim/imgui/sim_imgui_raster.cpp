// A small rasteriser of the library's draw lists: every command's triangles, with the vertex
// colours and the font atlas's alpha, clipped to the command's rectangle and blended over what is
// already there (source alpha over), as the host's renderer draws its overlay.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/imgui/sim_imgui.hpp"

namespace sim {
namespace {

struct Canvas {
  uint32_t width, height;
  std::vector<float> rgb;  // linear blending in the colours' own (sRGB) space, as the host's renderer does
};

struct Atlas {
  const uint8_t* alpha;
  int width, height;
  // Takes the nearest texel, without filtering. The clamp keeps the edge inside the atlas: with a
  // width of 512, u = 1.0 gives 512 and is pulled back to 511.
  float sample(float u, float v) const {
    const int x = std::clamp(static_cast<int>(u * static_cast<float>(width)), 0, width - 1);
    const int y = std::clamp(static_cast<int>(v * static_cast<float>(height)), 0, height - 1);
    return static_cast<float>(alpha[y * width + x]) / 255.0f;
  }
};

// Extracts one 8-bit channel as 0 to 1: for 0x80FF0000, shift 24 gives 128 / 255, about 0.5.
float channel(ImU32 c, int shift) { return static_cast<float>((c >> shift) & 0xFF) / 255.0f; }

// One triangle: pixel centres inside it (either winding) and inside the clip rectangle.
void triangle(Canvas& canvas, const Atlas& atlas, const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c,
              const ImVec4& clip) {
  // Twice the signed area; its sign tells the winding. A zero area covers no pixel and would
  // divide by zero in the weights below.
  const float area = (b.pos.x - a.pos.x) * (c.pos.y - a.pos.y) - (b.pos.y - a.pos.y) * (c.pos.x - a.pos.x);
  if (area == 0.0f) return;
  // The box is the overlap of triangle, clip rectangle and canvas. When they do not meet, the
  // minimum reaches or passes the maximum and the loops below draw nothing, which also keeps dst
  // inside the canvas.
  const float min_x = std::max({clip.x, std::min({a.pos.x, b.pos.x, c.pos.x}), 0.0f});
  const float max_x = std::min({clip.z, std::max({a.pos.x, b.pos.x, c.pos.x}), static_cast<float>(canvas.width)});
  const float min_y = std::max({clip.y, std::min({a.pos.y, b.pos.y, c.pos.y}), 0.0f});
  const float max_y = std::min({clip.w, std::max({a.pos.y, b.pos.y, c.pos.y}), static_cast<float>(canvas.height)});
  const ImDrawVert* v[3] = {&a, &b, &c};
  for (int y = static_cast<int>(std::floor(min_y)); y < static_cast<int>(std::ceil(max_y)); ++y) {
    for (int x = static_cast<int>(std::floor(min_x)); x < static_cast<int>(std::ceil(max_x)); ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      if (px < clip.x || px >= clip.z || py < clip.y || py >= clip.w) continue;
      float w[3];
      for (int i = 0; i < 3; ++i) {
        const ImDrawVert& p = *v[(i + 1) % 3];
        const ImDrawVert& q = *v[(i + 2) % 3];
        // Weight of corner i, from the edge opposite it. Dividing by the signed area makes inside
        // weights non-negative for either winding. For corners (0,0), (4,0), (0,4) the area is 16,
        // and pixel (1,1) with centre (1.5,1.5) gets 0.25, 0.375, 0.375, which sum to 1.
        w[i] = ((q.pos.x - p.pos.x) * (py - p.pos.y) - (q.pos.y - p.pos.y) * (px - p.pos.x)) / area;
      }
      if (w[0] < 0 || w[1] < 0 || w[2] < 0) continue;
      float u = 0, t = 0, col[4] = {0, 0, 0, 0};
      for (int i = 0; i < 3; ++i) {
        u += w[i] * v[i]->uv.x;
        t += w[i] * v[i]->uv.y;
        for (int k = 0; k < 4; ++k) col[k] += w[i] * channel(v[i]->col, 8 * k);
      }
      const float alpha = col[3] * atlas.sample(u, t);
      float* dst = &canvas.rgb[(static_cast<size_t>(y) * canvas.width + static_cast<size_t>(x)) * 3];
      // With alpha 0.25, a colour of 1.0 over 0.2 gives 0.25 + 0.15 = 0.4. Later triangles cover
      // earlier ones, so the drawing order must be kept.
      for (int k = 0; k < 3; ++k) dst[k] = col[k] * alpha + dst[k] * (1.0f - alpha);
    }
  }
}

}  // namespace

Picture rasterise_draw_data(const void* data, const uint8_t* atlas_alpha, int atlas_width, int atlas_height,
                            uint32_t width, uint32_t height, const uint8_t background[3]) {
  Canvas canvas{width, height, std::vector<float>(static_cast<size_t>(width) * height * 3)};
  for (size_t i = 0; i < canvas.rgb.size(); ++i) canvas.rgb[i] = static_cast<float>(background[i % 3]) / 255.0f;
  const Atlas atlas{atlas_alpha, atlas_width, atlas_height};
  const ImDrawData* draw_data = static_cast<const ImDrawData*>(data);
  if (draw_data != nullptr) {
    const ImVec2 origin = draw_data->DisplayPos;
    for (int l = 0; l < draw_data->CmdListsCount; ++l) {
      const ImDrawList* list = draw_data->CmdLists[l];
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        // A command with a callback asks the renderer to run code and brings no triangles of its
        // own.
        if (cmd.UserCallback != nullptr) continue;
        // Clip rectangles and vertices are in display coordinates; taking off the origin makes
        // both relative to the picture's top left corner.
        const ImVec4 clip(cmd.ClipRect.x - origin.x, cmd.ClipRect.y - origin.y, cmd.ClipRect.z - origin.x,
                          cmd.ClipRect.w - origin.y);
        // Adding 2 to e, rather than subtracting from the unsigned count, keeps a count of 0 from
        // wrapping round.
        for (unsigned int e = 0; e + 2 < cmd.ElemCount; e += 3) {
          const ImDrawIdx* idx = &list->IdxBuffer[static_cast<int>(cmd.IdxOffset + e)];
          // Indices count from the command's own vertex offset, not from the start of the list's
          // buffer.
          const ImDrawVert* vtx = &list->VtxBuffer[static_cast<int>(cmd.VtxOffset)];
          // Copies, so that shifting the positions leaves the library's shared vertices alone.
          ImDrawVert a = vtx[idx[0]], b = vtx[idx[1]], c = vtx[idx[2]];
          for (ImDrawVert* p : {&a, &b, &c}) p->pos = ImVec2(p->pos.x - origin.x, p->pos.y - origin.y);
          triangle(canvas, atlas, a, b, c, clip);
        }
      }
    }
  }
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(canvas.rgb.size());
  // Rounds to the nearest byte, so an untouched background value of 24 comes back as 24.
  for (size_t i = 0; i < canvas.rgb.size(); ++i)
    picture.rgb[i] = static_cast<uint8_t>(std::lround(std::clamp(canvas.rgb[i], 0.0f, 1.0f) * 255.0f));
  return picture;
}

}  // namespace sim
