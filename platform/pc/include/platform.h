// What the system knows of its platform (16-bit PC build): segments are 16 bits, linear
// addresses 20 bits held in 32, and every data pointer is an offset in the one data segment
// (DS = SS = ES), so its segment is DS.
#ifndef KORVANE_PLATFORM_H
#define KORVANE_PLATFORM_H

#include <cstdint>

namespace korvane {

typedef uint16_t tSegment;  // a paragraph number
typedef uint32_t tLinear;   // segment x 16 + offset

inline tSegment DataSegment() {
  tSegment ds;
  __asm__ volatile("movw %%ds, %0" : "=r"(ds));
  return ds;
}
inline tSegment FP_SEG(const void*) { return DataSegment(); }
// Whether another program may change a disk while the system runs: on a PC nothing else runs (a
// floppy exchanged while idle is the engine's own test).
inline bool platform_MayDisksChangeBehind() { return false; }
inline uint16_t FP_OFF(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uint32_t>(p)); }

// Services each platform defines under platform/<platform>/:
// copies Count bytes forward between two addresses given as segment and offset; the only routine
// that reaches memory outside the program's own data (the BIOS bounce buffers, the boot sector,
// the DOS environment).
void movedata(tSegment SrcSeg, uint16_t SrcOff, tSegment DstSeg, uint16_t DstOff, uint16_t Count);
// the memory the heap behind malloc owns: from the end of static data (_heapbase) up to the stack
// reserve on the PC; a static region of 44072 bytes on the host.
void platform_HeapRegion(uint8_t** ppStart, uint16_t* pSize);
// writes Count characters at the cursor exactly as Count teletype calls (int 10h, 0Eh, page 0)
// would, one character after the other: on the PC it is that loop; the virtual PC takes the run
// in one call.
void platform_TeletypeRun(const char* pText, uint16_t Count);

}  // namespace korvane

// KV_FAR_CALLBACK(Fn): Fn as a pointer for the other code segment. The engine runs in a code
// segment of its own, and a near pointer is an offset in the segment of the code that holds it;
// a function handed across (a callback stored in the engine's context) is therefore handed as
// the address of a thunk in the other segment, which
// segsplit.py writes for every callback in platform/pc/crossings.txt. The asm defines
// kv_cbtarget_<Fn> beside a function of this file, so that the thunk reaches it even with
// internal linkage, and loads the thunk's address.
#define KV_FAR_CALLBACK(Fn)                                                                               \
  (__extension__({                                                                                        \
    decltype(&Fn) pFarCallback_;                                                                          \
    __asm__(".globl kv_cbtarget_" #Fn "\n\t.set kv_cbtarget_" #Fn ", %c1\n\tmovl $kv_cbthunk_" #Fn ", %0" \
            : "=r"(pFarCallback_)                                                                         \
            : "i"(Fn));                                                                                   \
    pFarCallback_;                                                                                        \
  }))

// KV_CODE_TEXT: a read-only table kept in the first code segment instead of the data segment,
// where the heap needs every byte. Its address is an offset in that segment, not in the data
// segment: it is read only through platform_CopyCodeText, by code of the first segment (whose CS
// is that segment). segsplit.py fails the build on such a table that platform/pc/crossings.txt
// does not list as `text`, and on one that the second segment uses.
#define KV_CODE_TEXT __attribute__((section(".kvtext")))

namespace korvane {
// Copies Size bytes of a KV_CODE_TEXT table to pDst in the data segment.
inline void platform_CopyCodeText(void* pDst, const void* pText, uint16_t Size) {
  tSegment cs;
  __asm__("movw %%cs, %0" : "=r"(cs));
  movedata(cs, FP_OFF(pText), DataSegment(), FP_OFF(pDst), Size);
}
}  // namespace korvane

// KV_ASSERT(condition): an invariant of the system's own state, checked in the host builds only;
// here the condition is not even evaluated.
#define KV_ASSERT(Condition) static_cast<void>(0)

#endif
