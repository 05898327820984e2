// Placeholder: writes plain bitmaps of the right format. To be replaced by the
// real artwork.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

struct Bitmap { uint32_t id; int w, h, bpp; };

static void Put16(std::vector<uint8_t>& b, uint16_t v) { b.push_back(v & 255); b.push_back(v >> 8); }
static void Put32(std::vector<uint8_t>& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 255); }

static void Write(const std::string& path, const Bitmap& bm) {
  int stride = ((bm.w * bm.bpp / 8) + 3) & ~3;
  int pal = bm.bpp == 8 ? 256 * 4 : 0;
  std::vector<uint8_t> b;
  b.push_back('B'); b.push_back('M'); Put32(b, 14 + 40 + pal + stride * bm.h); Put32(b, 0); Put32(b, 14 + 40 + pal);
  Put32(b, 40); Put32(b, bm.w); Put32(b, bm.h); Put16(b, 1); Put16(b, bm.bpp); Put32(b, 0); Put32(b, stride * bm.h);
  Put32(b, 2835); Put32(b, 2835); Put32(b, bm.bpp == 8 ? 256 : 0); Put32(b, 0);
  if (bm.bpp == 8) for (int i = 0; i < 256; ++i) { b.push_back(i); b.push_back(i); b.push_back(i); b.push_back(0); }
  for (int y = 0; y < bm.h; ++y) for (int x = 0; x < stride; ++x) b.push_back(x < bm.w * bm.bpp / 8 ? 128 : 0);
  FILE* f = std::fopen(path.c_str(), "wb"); std::fwrite(b.data(), 1, b.size(), f); std::fclose(f);
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string name = argv[1], dir = argv[2];
  mkdir(dir.c_str(), 0777);
  std::vector<Bitmap> bms = {{0x2000, 495, 503, 8}, {0x1600, 285, 36, 8}};
  FILE* rc = std::fopen((dir + "/bitmaps.rc").c_str(), "w");
  for (auto& bm : bms) {
    char file[64]; std::snprintf(file, sizeof file, "bitmap_%04X.bmp", bm.id);
    Write(dir + "/" + file, bm);
    std::fprintf(rc, "0x%04X BITMAP \"%s\"\n", bm.id, file);
  }
  std::fclose(rc);
  return 0;
}
