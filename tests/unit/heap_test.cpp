// The heap: best fit, splitting and merging over small regions (checked by walking the boundary
// tags), releases that must be ignored, damaged tags, the malloc figures over the platform
// region, and the exit handlers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "stdio/errno.h"
#include "stdlib/stdlib.h"
#include "types.h"

// The C library binding owns errno; this test links only the heap.
namespace korvane {
int16_t errno = 0;
}

namespace {

using korvane::tAlloc;
using korvane::tAllocInit;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The blocks of a heap as "A<size>" / "F<size>", lowest address first; "?" marks a broken walk.
std::string Layout(const tAlloc& a) {
  std::string out;
  const uint8_t* p = a.pHeapBegin;
  while (p < a.pHeapEnd) {
    if (a.pHeapEnd - p < 6) return out + "?";
    const uint16_t size = Get16(p);
    if (a.pHeapEnd - p < size + 6 || Get16(p + 4 + size) != size) return out + "?";
    if (!out.empty()) out += ' ';
    out += (Get16(p + 2) & 1 ? "A" : "F") + std::to_string(size);
    p += size + 6;
  }
  return out;
}

// An allocator over a region of exactly `size` bytes, so that the sanitizer sees any byte
// touched outside it.
struct Heap {
  std::vector<uint8_t> region;
  tAlloc a{};
  explicit Heap(uint16_t size) : region(size, 0xCC) {
    tAllocInit init = {region.data(), size, 0, nullptr, nullptr};
    EXPECT_EQ(korvane::ALLOC_Init(&a, &init), 1);
  }
  uint8_t* Alloc(uint16_t size) { return static_cast<uint8_t*>(korvane::ALLOC_Alloc(&a, size)); }
  void Free(void* p) { korvane::ALLOC_Free(&a, p); }
  std::string Blocks() const { return Layout(a); }
};

TEST(AllocInit, RefusesWhatCannotHoldABlock) {
  uint8_t region[64];
  tAlloc a{};
  tAllocInit init = {region, 64, 0, nullptr, nullptr};
  EXPECT_EQ(korvane::ALLOC_Init(nullptr, &init), 0);
  EXPECT_EQ(korvane::ALLOC_Init(&a, nullptr), 0);

  a.pHeapBegin = region;  // a failed set-up leaves the bounds cleared
  a.pHeapEnd = region + 64;
  init.pHeapBegin = nullptr;
  EXPECT_EQ(korvane::ALLOC_Init(&a, &init), 0);
  EXPECT_EQ(a.pHeapBegin, nullptr);
  EXPECT_EQ(a.pHeapEnd, nullptr);
  EXPECT_EQ(korvane::ALLOC_Alloc(&a, 2), nullptr);

  init.pHeapBegin = region;
  init.HeapSize = 5;
  EXPECT_EQ(korvane::ALLOC_Init(&a, &init), 0);
  init.HeapSize = 6;
  ASSERT_EQ(korvane::ALLOC_Init(&a, &init), 1);
  EXPECT_EQ(Layout(a), "F0");
  EXPECT_EQ(korvane::ALLOC_Alloc(&a, 1), nullptr);
}

TEST(AllocInit, PagedRegionIsRoundedToWholePages) {
  alignas(64) uint8_t region[256];
  tAlloc a{};
  tAllocInit init = {region + 3, 200, 64, nullptr, nullptr};
  ASSERT_EQ(korvane::ALLOC_Init(&a, &init), 1);
  EXPECT_EQ(a.pHeapBegin, region + 64);  // begin rounded up to the page
  EXPECT_EQ(a.pHeapEnd, region + 192);   // the 139 bytes left rounded down to two pages
  EXPECT_EQ(Layout(a), "F122");

  init.PageSize = 48;  // not a power of two
  EXPECT_EQ(korvane::ALLOC_Init(&a, &init), 0);
  init.PageSize = 64;
  init.HeapSize = 61;  // nothing left after the rounding of the begin
  EXPECT_EQ(korvane::ALLOC_Init(&a, &init), 0);
  init.HeapSize = 100;  // 39 bytes: less than one page
  EXPECT_EQ(korvane::ALLOC_Init(&a, &init), 0);
}

TEST(AllocAlloc, SplitsOrHandsOutTheWholeBlock) {
  struct Case {
    uint16_t region, ask;
    const char* blocks;
  };
  const Case cases[] = {
      {116, 100, "A100 F4"},                      // payload 110: split
      {112, 100, "A106"},                         // payload 106: at most 6 more than asked, taken whole
      {113, 100, "A100 F1"},                      // payload 107: one more than that is split
      {114, 100, "A100 F2"}, {106, 100, "A100"},  // exact fit
      {105, 100, ""},                             // payload 99: too small, heap unchanged
      {16, 1, "A2 F2"},                           // 1 is raised to 2
      {16, 0, ""},
  };
  for (const Case& c : cases) {
    Heap h(c.region);
    const std::string before = h.Blocks();
    uint8_t* p = h.Alloc(c.ask);
    SCOPED_TRACE(std::to_string(c.region) + "/" + std::to_string(c.ask));
    if (*c.blocks == 0) {
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(h.Blocks(), before);
    } else {
      EXPECT_EQ(p, h.region.data() + 4);
      EXPECT_EQ(h.Blocks(), c.blocks);
    }
  }
}

// Free blocks of 50, 30 and 30 (in address order) between allocated ones.
struct HolesHeap : Heap {
  uint8_t *p50, *p30a, *p30b;
  HolesHeap() : Heap(50 + 2 + 30 + 2 + 30 + 2 + 6 * 6) {
    p50 = Alloc(50);
    Alloc(2);
    p30a = Alloc(30);
    Alloc(2);
    p30b = Alloc(30);
    EXPECT_NE(Alloc(2), nullptr);
    Free(p50);
    Free(p30a);
    Free(p30b);
    EXPECT_EQ(Blocks(), "F50 A2 F30 A2 F30 A2");
  }
};

TEST(AllocAlloc, BestFitFirstOfEqualCandidates) {
  HolesHeap h;
  EXPECT_EQ(h.Alloc(20), h.p30a);
  EXPECT_EQ(h.Blocks(), "F50 A2 A20 F4 A2 F30 A2");
}

TEST(AllocAlloc, ExactFitEndsTheSearch) {
  HolesHeap h;
  EXPECT_EQ(h.Alloc(30), h.p30a);
  EXPECT_EQ(h.Alloc(30), h.p30b);
  EXPECT_EQ(h.Alloc(30), h.p50);  // only the larger block is left
  EXPECT_EQ(h.Blocks(), "A30 F14 A2 A30 A2 A30 A2");
  EXPECT_EQ(h.Alloc(15), nullptr);
}

TEST(AllocFree, MergesWithBothNeighbours) {
  struct Case {
    int first, second, third;  // release order of the blocks 0, 1, 2
    const char* afterTwo;
  };
  const Case cases[] = {
      {0, 2, 1, "F10 A10 F218"},  // the last one joins the free rest; the middle one bridges
      {0, 1, 2, "F26 A10 F202"}, {2, 1, 0, "A10 F234"}, {1, 0, 2, "F26 A10 F202"}, {1, 2, 0, "A10 F234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + std::to_string(c.second) + std::to_string(c.third));
    Heap h(256);
    uint8_t* p[3] = {h.Alloc(10), h.Alloc(10), h.Alloc(10)};
    ASSERT_EQ(h.Blocks(), "A10 A10 A10 F202");
    h.Free(p[c.first]);
    h.Free(p[c.second]);
    EXPECT_EQ(h.Blocks(), c.afterTwo);
    h.Free(p[c.third]);
    EXPECT_EQ(h.Blocks(), "F250");
    EXPECT_EQ(h.Alloc(250), p[0]);  // the whole region is one block again
  }
}

TEST(AllocFree, IgnoresWhatIsNotAnAllocatedBlock) {
  Heap h(128);
  uint8_t* a = h.Alloc(10);
  uint8_t* b = h.Alloc(20);
  ASSERT_EQ(h.Blocks(), "A10 A20 F80");
  h.Free(b);
  const std::string once = h.Blocks();
  EXPECT_EQ(once, "A10 F106");
  h.Free(b);  // second release
  EXPECT_EQ(h.Blocks(), once);

  uint8_t outside[16] = {};
  const std::vector<void*> foreign = {
      nullptr,
      outside + 8,
      a + 1,
      a + 4,
      h.region.data(),
      h.region.data() + 3,
      h.region.data() + 126,
      h.region.data() + 127,
  };
  for (void* p : foreign) {
    h.Free(p);
    EXPECT_EQ(h.Blocks(), once);
  }
  korvane::ALLOC_Free(nullptr, a);
  EXPECT_EQ(h.Blocks(), once);
}

// Random allocations and releases: live blocks never overlap and keep their contents, no two
// free blocks are ever neighbours (merging is immediate), and releasing everything leaves the
// one block the heap started with.
TEST(AllocSequence, RandomUseKeepsTheHeapSound) {
  std::mt19937 rng(1234);
  Heap h(4096);
  std::map<uint8_t*, std::pair<uint16_t, uint8_t>> live;  // payload -> size asked, fill byte
  for (int step = 0; step < 20000; ++step) {
    if (live.empty() || rng() % 5 < 3) {
      const uint16_t size = static_cast<uint16_t>(1 + rng() % (rng() % 8 ? 64 : 900));
      uint8_t* p = h.Alloc(size);
      if (!p) continue;
      ASSERT_GE(p, h.region.data() + 4);
      ASSERT_LE(p + size, h.region.data() + h.region.size() - 2);
      const uint8_t fill = static_cast<uint8_t>(rng());
      std::memset(p, fill, size);
      ASSERT_TRUE(live.emplace(p, std::make_pair(size, fill)).second);
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      for (uint16_t i = 0; i < it->second.first; ++i) ASSERT_EQ(it->first[i], it->second.second);
      h.Free(it->first);
      live.erase(it);
    }
    const std::string blocks = h.Blocks();
    ASSERT_EQ(blocks.find('?'), std::string::npos) << blocks;
    for (size_t at = blocks.find('F'); at != std::string::npos; at = blocks.find('F', at + 1)) {
      const size_t next = blocks.find(' ', at);
      ASSERT_FALSE(next != std::string::npos && blocks[next + 1] == 'F') << blocks;
    }
  }
  for (auto& [p, info] : live) h.Free(p);
  EXPECT_EQ(h.Blocks(), "F4090");
}

TEST(AllocDamage, BrokenTagsNeverLeadOutsideTheRegion) {
  Heap h(64);
  uint8_t* a = h.Alloc(10);
  uint8_t* b = h.Alloc(10);
  ASSERT_EQ(h.Blocks(), "A10 A10 F26");
  // A size field that points past the end: the walk stops, nothing is read outside.
  b[-4] = 0xF0;
  b[-3] = 0xFF;
  EXPECT_EQ(h.Alloc(4), nullptr);
  h.Free(b);
  // The release of the intact block next to the damaged one merges nothing into it.
  h.Free(a);
  EXPECT_EQ(Get16(a - 4), 10);
  EXPECT_EQ(Get16(a - 2), 0);
  // A tail that disagrees with its head: the release is refused.
  Heap g(64);
  uint8_t* c = g.Alloc(10);
  c[10] = 9;
  g.Free(c);
  EXPECT_EQ(Get16(c - 2) & 1, 1);
}

TEST(NearHeap, LazySetUpAndTheFiguresOfTheRegion) {
  // free before the first malloc does nothing (and does not set the heap up).
  uint8_t stray[8];
  korvane::free(stray + 4);
  korvane::free(nullptr);
  EXPECT_EQ(korvane::nearheap_IsInit, 0);

  EXPECT_EQ(korvane::malloc(0), nullptr);
  EXPECT_NE(korvane::nearheap_IsInit, 0);
  EXPECT_EQ(korvane::malloc(44067), nullptr);
  void* all = korvane::malloc(44066);  // the single free block, exact fit
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(korvane::malloc(1), nullptr);
  korvane::free(all);
  EXPECT_EQ(Layout(korvane::nearheap_Alloc), "F44066");

  // Every payload is aligned for the host's pointers, whatever the sizes asked.
  std::vector<void*> blocks;
  for (uint16_t size : {1, 3, 7, 8, 13, 100, 511, 512}) {
    void* p = korvane::malloc(size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(void*), 0u) << size;
    std::memset(p, 0xA5, size);
    blocks.push_back(p);
  }
  for (void* p : blocks) korvane::free(p);
  EXPECT_EQ(Layout(korvane::nearheap_Alloc), "F44066");
  EXPECT_EQ(korvane::malloc(65535), nullptr);
}

std::vector<int> ran;

template <int N>
void Handler() {
  ran.push_back(N);
}

template <int... N>
void RegisterAll(std::integer_sequence<int, N...>, std::vector<int16_t>* pResults) {
  (pResults->push_back(korvane::atexit(&Handler<N>)), ...);
}

TEST(AtExit, ThirtyTwoSlotsRunLastFirst) {
  std::vector<int16_t> results;
  korvane::errno = 0;
  RegisterAll(std::make_integer_sequence<int, 33>(), &results);
  ASSERT_EQ(results.size(), 33u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(results[i], 0) << i;
  EXPECT_EQ(results[32], -1);
  EXPECT_EQ(korvane::errno, korvane::ENOMEM);

  korvane::_atexitIterator();
  std::vector<int> expected;
  for (int i = 31; i >= 0; --i) expected.push_back(i);
  EXPECT_EQ(ran, expected);
}

}  // namespace
