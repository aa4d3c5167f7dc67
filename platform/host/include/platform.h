// What the system knows of its platform (host build): the width of a segment and of a linear
// address, and how a near data pointer becomes a segment and offset. On the host a segment is as
// wide as a pointer, so that linear = segment x 16 + offset names any host byte; pointers are
// given out normalised (offset 0 to 15).
#ifndef KORVANE_PLATFORM_H
#define KORVANE_PLATFORM_H

#include <cstdint>

namespace korvane {

typedef uintptr_t tSegment;  // a paragraph number
typedef uintptr_t tLinear;   // segment x 16 + offset

inline tSegment FP_SEG(const void* p) { return reinterpret_cast<tLinear>(p) >> 4; }
inline uint16_t FP_OFF(const void* p) { return static_cast<uint16_t>(reinterpret_cast<tLinear>(p) & 15); }
// The segment that holds the program's own data (DS); 0 on the host, where near pointers are
// turned into segment and offset one by one with FP_SEG and FP_OFF.
inline tSegment DataSegment() { return 0; }
// Whether another program may change a disk while the system runs: on Linux an image is a file
// that others may write (the virtual PC reports it on the change line); a PC runs nothing else.
inline bool platform_MayDisksChangeBehind() { return true; }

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
// an invariant of the system's own state that did not hold: reported with its place, then the
// program stops, so that the host and sanitizer builds catch what a comment alone only states.
[[noreturn]] void platform_AssertFailed(const char* pCondition, const char* pFile, int Line);

}  // namespace korvane

// KV_FAR_CALLBACK(Fn): Fn as a pointer that code of another code segment may call; the PC build
// runs the engine in a code segment of its own. One segment here, so Fn itself.
#define KV_FAR_CALLBACK(Fn) (Fn)

// KV_CODE_TEXT: a read-only table that the PC build keeps in a code segment, read through
// platform_CopyCodeText. One address space here, so an ordinary table.
#define KV_CODE_TEXT

namespace korvane {
// Copies Size bytes of a KV_CODE_TEXT table to pDst.
inline void platform_CopyCodeText(void* pDst, const void* pText, uint16_t Size) {
  for (uint16_t i = 0; i < Size; ++i) static_cast<uint8_t*>(pDst)[i] = static_cast<const uint8_t*>(pText)[i];
}
}  // namespace korvane

// KV_ASSERT(condition): an invariant of the system's own state (never a check of what a disk
// holds: damage is an error result, not an assertion). Active on the host; empty on the PC, where
// neither room nor a place to report it exists.
#define KV_ASSERT(Condition) \
  ((Condition) ? static_cast<void>(0) : ::korvane::platform_AssertFailed(#Condition, __FILE__, __LINE__))

#endif
