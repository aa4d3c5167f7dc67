// mzwrite: turns the linked ELF image of KORVANE.EXE into a DOS MZ executable.
//
//   mzwrite <linked.elf> <out.exe>
//
// The load module is the ELF file's loadable segments laid out by their load addresses (the first
// code segment at 0, the second at the next paragraph, the data at the paragraph after it),
// zero-initialised data included. The header carries exactly one relocation: the word at
// kv_dgroup_fixup in the code, which holds the data segment's paragraph relative to the load
// module; the start-up finds the second code segment from its own CS. The minimum allocation gives
// the data segment its full 64 KB. Prints the code, data and heap sizes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Elf {
  std::vector<uint8_t> Bytes;
  std::map<std::string, uint32_t> Symbols;
};

uint32_t Get(const std::vector<uint8_t>& b, size_t off, int width) {
  if (off + width > b.size()) throw std::runtime_error("truncated ELF file");
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[off + i];
  return v;
}

void Put16(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}

void ReadSymbols(Elf& e) {
  const auto& b = e.Bytes;
  uint32_t shoff = Get(b, 32, 4), shentsize = Get(b, 46, 2), shnum = Get(b, 48, 2);
  for (uint32_t i = 0; i < shnum; ++i) {
    size_t sh = shoff + i * shentsize;
    if (Get(b, sh + 4, 4) != 2) continue;  // SHT_SYMTAB
    uint32_t off = Get(b, sh + 16, 4), size = Get(b, sh + 20, 4), link = Get(b, sh + 24, 4);
    uint32_t entsize = Get(b, sh + 36, 4);
    size_t strsh = shoff + link * shentsize;
    uint32_t stroff = Get(b, strsh + 16, 4), strsize = Get(b, strsh + 20, 4);
    for (uint32_t s = 0; entsize && s + entsize <= size; s += entsize) {
      uint32_t name = Get(b, off + s, 4);
      if (name >= strsize) continue;
      const char* p = reinterpret_cast<const char*>(&b[stroff + name]);
      e.Symbols[std::string(p, strnlen(p, strsize - name))] = Get(b, off + s + 4, 4);
    }
  }
}

uint32_t Symbol(const Elf& e, const char* name) {
  auto it = e.Symbols.find(name);
  if (it == e.Symbols.end()) throw std::runtime_error(std::string("symbol missing: ") + name);
  return it->second;
}

// Lays the PT_LOAD segments out at their physical (load) addresses.
std::vector<uint8_t> LoadModule(const Elf& e) {
  const auto& b = e.Bytes;
  uint32_t phoff = Get(b, 28, 4), phentsize = Get(b, 42, 2), phnum = Get(b, 44, 2);
  std::vector<uint8_t> image;
  for (uint32_t i = 0; i < phnum; ++i) {
    size_t ph = phoff + i * phentsize;
    if (Get(b, ph, 4) != 1) continue;  // PT_LOAD
    uint32_t off = Get(b, ph + 4, 4), paddr = Get(b, ph + 12, 4);
    uint32_t filesz = Get(b, ph + 16, 4), memsz = Get(b, ph + 20, 4);
    if (memsz == 0) continue;
    if (paddr + memsz > 0x20000 || off + filesz > b.size()) throw std::runtime_error("loadable segment out of range");
    if (image.size() < paddr + memsz) image.resize(paddr + memsz, 0);
    std::copy(b.begin() + off, b.begin() + off + filesz, image.begin() + paddr);
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mzwrite <linked.elf> <out.exe>\n");
    return 2;
  }
  try {
    Elf e;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot open ") + argv[1]);
    e.Bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (e.Bytes.size() < 52 || std::memcmp(e.Bytes.data(),
                                           "\x7f"
                                           "ELF\x01\x01",
                                           6) != 0)
      throw std::runtime_error("not a little-endian ELF32 file");
    ReadSymbols(e);
    std::vector<uint8_t> module = LoadModule(e);

    uint32_t code1Size = Symbol(e, "kv_code1_size");
    uint32_t code2Paras = Symbol(e, "kv_code2_paras");
    uint32_t code2Size = Symbol(e, "kv_code2_size");
    uint32_t dgroupParas = Symbol(e, "kv_dgroup_paras");
    uint32_t dataSize = Symbol(e, "kv_data_size");
    uint32_t heapBase = Symbol(e, "_heapbase");
    uint32_t fixup = Symbol(e, "kv_dgroup_fixup");
    uint32_t stackReserve = Symbol(e, "kv_stack_reserve");
    if (code1Size > 0x10000 || code2Size > 0x10000 || dataSize + stackReserve > 0x10000)
      throw std::runtime_error("code or data does not fit its 64 KB segment");
    if (code2Paras * 16 < code1Size || dgroupParas * 16 < code2Paras * 16 + code2Size)
      throw std::runtime_error("the segments overlap in the load module");
    if (fixup + 2 > code1Size || Get(module, fixup, 2) != dgroupParas)
      throw std::runtime_error("the data segment fixup does not hold the data paragraph");
    if (module.size() < dgroupParas * 16 + dataSize) module.resize(dgroupParas * 16 + dataSize, 0);

    const uint32_t headerSize = 32;  // 28 bytes of header and one 4-byte relocation
    uint32_t fileSize = headerSize + static_cast<uint32_t>(module.size());
    uint32_t dataParas = (dataSize + 15) / 16;
    uint32_t extraParas = 0x1000 - dataParas;  // the rest of the 64 KB data segment
    std::vector<uint8_t> h(headerSize, 0);
    h[0] = 'M';
    h[1] = 'Z';
    Put16(h, 2, fileSize % 512);
    Put16(h, 4, (fileSize + 511) / 512);
    Put16(h, 6, 1);                // relocations
    Put16(h, 8, headerSize / 16);  // header paragraphs
    Put16(h, 10, extraParas);      // minimum allocation
    Put16(h, 12, extraParas);      // maximum allocation
    Put16(h, 14, dgroupParas);     // SS
    Put16(h, 16, 0);               // SP: the top of the data segment
    Put16(h, 20, 0);               // IP
    Put16(h, 22, 0);               // CS
    Put16(h, 24, 28);              // relocation table
    Put16(h, 28, fixup);           // the relocation: offset in the code segment ...
    Put16(h, 30, 0);               // ... whose segment is the load module's first

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(h.data()), h.size());
    out.write(reinterpret_cast<const char*>(module.data()), module.size());
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);

    uint32_t heap = 0x10000 - stackReserve - heapBase;
    std::printf(
        "%s: code %u bytes (%u + %u), data %u bytes (static data up to _heapbase %u), heap %u bytes, stack %u bytes\n",
        argv[2], code1Size + code2Size, code1Size, code2Size, dataSize, heapBase, heap, stackReserve);
    return 0;
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "mzwrite: %s\n", ex.what());
    std::remove(argv[2]);
    return 1;
  }
}
